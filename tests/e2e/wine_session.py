#!/usr/bin/env python3
"""Starts and stops what the end-to-end tests share: the Wine prefix of the
build tree with a persistent wineserver, and an Xvfb display for windows.

    wine_session.py start   # idempotent
    wine_session.py stop
"""
import fcntl
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

# The loader every Windows program of the tests is started with; another
# one (a wrapper that fails starts on purpose) may be named for a run.
WINE = os.environ.get('TESSALY_WINE_LOADER', '/usr/lib/wine/wine64')
WINESERVER = '/usr/lib/wine/wineserver'


def build_dir():
    return os.environ['TESSALY_BUILD_DIR']


def state_file():
    return os.path.join(build_dir(), 'wine-session.json')


def wine_env():
    env = dict(os.environ)
    env['WINEPREFIX'] = os.environ.get('WINEPREFIX', os.path.join(build_dir(), 'wineprefix'))
    env['WINEDEBUG'] = '-all'
    env['WINEDLLOVERRIDES'] = 'mscoree,mshtml='   # no Mono or Gecko installers
    return env


class Program:
    """A Windows program started through Wine, its output going to files
    (`output_files`: standard output and error). Every start of the tests
    goes through here.

    Under load Wine now and then fails a start: the process ends with status
    1 having written nothing, before any sign of the program. None of ours
    ends that way on its own, and a failure of the program's own repeats
    itself; so a start seen to end that way, before its sign, is made once
    more, in place: `pid`, `poll`, `wait` and `kill` then speak of the new
    one. The sign is any output, what `sign()` finds (a file, a state the
    program made) and what a test saw of it (`signed`, set by the window
    searches). A program the test killed is never started again.

    Output goes through files, not pipes: processes that Wine starts on the
    side (its services) would inherit a pipe and hold it open for good."""

    def __init__(self, args, env, cwd=None, input=None, stdout=None, stderr=None, sign=None):
        self.args = [WINE] + [str(a) for a in args]
        self.output_files = (stdout or _output_file(), stderr or _output_file())
        self.signed = False
        self.starts = 0
        self._env, self._cwd, self._input, self._sign = env, cwd, input, sign
        self._killed = False
        self._launch()

    def _launch(self):
        self.starts += 1
        _await_desktop_for(self._env)
        self._proc = subprocess.Popen(self.args, cwd=self._cwd, env=self._env,
                                      stdin=subprocess.PIPE if self._input is not None else subprocess.DEVNULL,
                                      stdout=self.output_files[0], stderr=self.output_files[1])
        if self._input is not None:
            try:
                self._proc.stdin.write(self._input)
                self._proc.stdin.close()
            except BrokenPipeError:
                pass

    @property
    def pid(self):
        return self._proc.pid

    @property
    def returncode(self):
        return self._proc.returncode

    def failed_start(self):
        """Whether the start that ran has ended as Wine's failed starts end."""
        if self._proc.returncode != 1 or self._killed or self.signed:
            return False
        if any(os.fstat(f.fileno()).st_size for f in self.output_files):
            return False
        return not (self._sign and self._sign())

    def _again(self):
        sys.stderr.write('note: %s ended with status 1 and no output; started once more\n' % self.args[1])
        time.sleep(0.2)
        self._launch()

    def poll(self):
        code = self._proc.poll()
        if code is not None and self.starts == 1 and self.failed_start():
            self._again()
            code = self._proc.poll()
        return code

    def wait(self, timeout=None):
        """Waits for the end (`timeout` for each start)."""
        while True:
            code = self._proc.wait(timeout=timeout)
            if self.starts > 1 or not self.failed_start():
                return code
            self._again()

    def kill(self):
        self._killed = True
        self._proc.kill()


def _output_file():
    """A file for a program's output. The program shares its offset: it
    writes at the end whatever the test's reads of what it wrote so far
    (seek, read) have done to it, or it would write over its earlier lines."""
    f = tempfile.TemporaryFile()
    fcntl.fcntl(f.fileno(), fcntl.F_SETFL, fcntl.fcntl(f.fileno(), fcntl.F_GETFL) | os.O_APPEND)
    return f


def _await_desktop_for(env):
    """Wine's desktop process takes the display of the program that makes
    it and ends a moment after its last program. One made by a program run
    without a display (a test of that case) is let end before a program with
    the display starts, which would otherwise find no display there."""
    if not env.get('DISPLAY'):
        return
    end = time.monotonic() + 30
    while _foreign_desktop(env) and time.monotonic() < end:
        time.sleep(0.1)


def _foreign_desktop(env):
    prefix = ('WINEPREFIX=%s' % env.get('WINEPREFIX', '')).encode()
    display = ('DISPLAY=%s' % env['DISPLAY']).encode()
    for entry in os.listdir('/proc'):
        try:
            with open('/proc/%s/cmdline' % entry, 'rb') as f:
                if not f.read().lower().startswith(b'c:\\windows\\system32\\explorer.exe\0/desktop'):
                    continue
            with open('/proc/%s/environ' % entry, 'rb') as f:
                variables = f.read().split(b'\0')
        except OSError:
            continue
        if prefix in variables and display not in variables:
            return True
    return False


def run(args, env, cwd=None, timeout=60, input=None, stdout=None, stderr=None):
    """Runs a program to its end as `Program` starts it; returns it ended.
    On a time-out it is killed and the time-out raised."""
    program = Program(args, env, cwd=cwd, input=input, stdout=stdout, stderr=stderr)
    try:
        program.wait(timeout)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
        raise
    return program


def run_checked(args, env, timeout=60):
    """Runs a program to its end; its output is dropped, a status other
    than 0 raised."""
    program = run(args, env, timeout=timeout)
    for f in program.output_files:
        f.close()
    if program.returncode != 0:
        raise subprocess.CalledProcessError(program.returncode, program.args)


def boot(env, timeout=300):
    """Makes the prefix that `env` names."""
    run_checked(['wineboot', '-i'], env, timeout)


def read_state():
    try:
        with open(state_file()) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


def free_display():
    for n in range(90, 200):
        if not os.path.exists('/tmp/.X11-unix/X%d' % n) and not os.path.exists('/tmp/.X%d-lock' % n):
            return n
    raise RuntimeError('no free X display')


def start():
    state = read_state()
    env = wine_env()
    prefix = env['WINEPREFIX']
    if not os.path.exists(os.path.join(prefix, 'system.reg')):
        boot(env, 120)
        subprocess.run([WINESERVER, '-w'], env=env, timeout=120)
        reg = os.path.join(prefix, 'tessaly-session.reg')
        with open(reg, 'w') as f:
            # Without this every window close costs two seconds under Xvfb.
            f.write('REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n'
                    '"Decorated"="Y"\n\n')
        run_checked(['regedit', '/S', reg], env)
    if not (state.get('xvfb_pid') and alive(state['xvfb_pid'])):
        # Wine's desktop process keeps the display it first met: a server
        # left from an earlier display must go before a new display comes.
        subprocess.run([WINESERVER, '-k'], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
        display = free_display()
        xvfb = subprocess.Popen(['Xvfb', ':%d' % display, '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        for _ in range(100):
            if os.path.exists('/tmp/.X11-unix/X%d' % display):
                break
            time.sleep(0.05)
        state['xvfb_pid'] = xvfb.pid
        state['display'] = ':%d' % display
    env['DISPLAY'] = state['display']
    # A persistent server: programs then start in a fraction of a second.
    subprocess.Popen([WINESERVER, '-p'], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                     start_new_session=True).wait(timeout=60)
    # The desktop process is made by the first program that needs one, and
    # keeps that program's display: made here, it has the test display even
    # when a test's first program runs without one.
    run_checked(['cmd', '/c', 'exit'], env)
    state['prefix'] = prefix
    with open(state_file(), 'w') as f:
        json.dump(state, f)
    return state


def stop():
    state = read_state()
    env = wine_env()
    subprocess.run([WINESERVER, '-k'], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    pid = state.get('xvfb_pid')
    if pid and alive(pid):
        os.kill(pid, signal.SIGTERM)
    try:
        os.remove(state_file())
    except OSError:
        pass


if __name__ == '__main__':
    {'start': start, 'stop': stop}[sys.argv[1]]()
