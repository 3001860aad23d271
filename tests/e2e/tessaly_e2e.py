"""Shared ground of the end-to-end tests: the real 64-bit executables, given
a configuration of the test's own by stamping their resources, run under
Wine in the build tree's prefix.

    class MyTest(tessaly_e2e.TestCase):
        def test_x(self):
            exe = self.launcher(self.configuration(allow_multiple_instances='0'))
            result = self.run_exe(exe, ['arg'])
            self.assertEqual(result.returncode, 0)

Programs that stay: `start_exe`/`finish`, `output_so_far`, `wait_for_output`;
probe commands that hold what they took until the test lets them go:
`start_holding`/`release`, `mutex_held(name)`. Every program starts through
wine_session.Program, which survives a start that Wine failed. Windows on
the test display, searched for among those of the test's own program:
`windows(title, proc)` (through Win32), `wait_for_x_window(title, proc=)`,
`screenshot`, `wait_for_screen`, `pixels`, `hue_counts`, `click`, `press`.
"""
import contextlib
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

import wine_session

SOURCE_DIR = os.environ.get('TESSALY_SOURCE_DIR',
                            os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..')))
sys.path.insert(0, os.path.join(SOURCE_DIR, 'tools'))
import tessaly_config  # noqa: E402

BUILD_DIR = os.environ.setdefault('TESSALY_BUILD_DIR', os.path.join(SOURCE_DIR, 'build', 'win64'))
WINE = wine_session.WINE
DELIVERED_CONFIG = os.path.join(SOURCE_DIR, 'config', 'delivered.cfg')

EXECUTABLES = {
    'console': os.path.join(BUILD_DIR, 'Tessaly.exe'),
    'windowed': os.path.join(BUILD_DIR, 'TessalyW.exe'),
    'probe': os.path.join(BUILD_DIR, 'tests', 'tessaly-probe.exe'),
}
STAMP = os.path.join(BUILD_DIR, 'tests', 'tessaly-stamp.exe')

_session = None

# How long a test waits for something that is sure to come (a window, an
# output, a program's end): only a fault, not a busy machine, reaches it.
EVENT_LIMIT = 60.0


def session():
    """The shared Wine session (started here when the test runs alone)."""
    global _session
    if _session is None:
        _session = wine_session.start()
    return _session


def env(extra=None):
    e = wine_session.wine_env()
    e['DISPLAY'] = session()['display']
    if extra:
        e.update(extra)
    return e


def wine_path(path):
    """The Windows form of a Linux path, as Wine's Z: drive shows it."""
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def configuration(**items):
    """The delivered configuration with the given settings replaced
    (names as in config/*.cfg: field names, numeric ids, main_class)."""
    cfg = tessaly_config.Configuration.load(DELIVERED_CONFIG)
    for name, value in items.items():
        cfg.set(name.lstrip('_'), value)
    return cfg


def decode(data):
    """Program output as text: the ANSI code page, CRLF line ends as LF."""
    return data.decode('cp1252', errors='replace').replace('\r\n', '\n')


def wine(args, cwd=None, extra_env=None, timeout=60, input=None, raw=False, environment=None):
    """Runs a Windows program to its end (through wine_session.Program, so a
    start that Wine failed is made once more); output decoded as the ANSI
    code page (as bytes, untouched, with `raw`). `environment` replaces the
    shared session's (another prefix). The result's `pid` is the Linux
    process id of the run, for the window searches."""
    run_env = env(extra_env) if environment is None else dict(environment, **(extra_env or {}))
    result = _wine_once(args, cwd, run_env, timeout, input, raw)
    if _host_loader_failed(result.stderr):
        # Wine's Linux side now and then trips glibc's loader while the
        # process ends (status 127, after the program's own output): a fault
        # of the host, not of the program, which is run once more.
        sys.stderr.write('note: %s: the host loader failed at exit; started once more\n' % args[0])
        result = _wine_once(args, cwd, run_env, timeout, input, raw)
    return result


def _host_loader_failed(stderr):
    marker = 'Inconsistency detected by ld.so'
    return (marker.encode() if isinstance(stderr, bytes) else marker) in stderr


def _wine_once(args, cwd, run_env, timeout, input, raw):
    program = wine_session.run(args, run_env, cwd=cwd, timeout=timeout, input=input)
    out_data, err_data = _read_output(program, as_text=not raw)
    result = subprocess.CompletedProcess(program.args, program.returncode, out_data, err_data)
    result.pid = program.pid
    return result


def _read_output(program, as_text=True, close=True):
    texts = []
    for f in program.output_files:
        f.seek(0)
        data = f.read()
        texts.append(decode(data) if as_text else data)
        if close:
            f.close()
    return texts


def stamp(exe, cfg):
    bundle = exe + '.bundle'
    tessaly_config.write_bundle(cfg, bundle)
    result = wine([STAMP, exe, bundle])
    os.remove(bundle)
    if result.returncode != 0:
        raise RuntimeError('stamping %s failed with status %d: %s%s'
                           % (exe, result.returncode, result.stdout, result.stderr))


def reg_import(text):
    """Imports registry data (REGEDIT4 text with ANSI strings)."""
    path = os.path.join(BUILD_DIR, 'e2e-import-%d.reg' % os.getpid())
    with open(path, 'w', encoding='cp1252', newline='\r\n') as f:
        f.write(text)
    try:
        result = wine(['regedit', '/S', path])
        if result.returncode != 0:
            raise RuntimeError('regedit failed: %s' % result.stderr)
    finally:
        os.remove(path)


def reg_delete(key):
    wine(['reg', 'delete', key, '/f'])


def work_folder(test_id):
    """A fresh folder of the test's own under the build tree, named by a short
    hash of its id: unique among the tests that run at once, and short
    wherever the repository lies. The id itself as a name, under a deep
    checkout, takes the paths of the test's files past Windows' limit."""
    folder = os.path.join(BUILD_DIR, 'e2e', hashlib.sha1(test_id.encode()).hexdigest()[:8])
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


class TestCase(unittest.TestCase):
    """A test with a work directory of its own under the build tree."""

    def setUp(self):
        session()
        self.work = work_folder(self.id())

    def configuration(self, **items):
        return configuration(**items)

    def launcher(self, cfg=None, kind='console', name=None, directory=None):
        """A copy of the executable of `kind` in the work directory (or
        `directory`), stamped with `cfg` when one is given."""
        directory = directory or self.work
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, name or os.path.basename(EXECUTABLES[kind]))
        # Made under another name and renamed into place: a program still
        # running from `path` keeps its own file. Rewritten in place, its
        # image would change under it and it would stop answering.
        made = os.path.join(directory, 'new-' + os.path.basename(path))
        shutil.copyfile(EXECUTABLES[kind], made)
        if cfg is not None:
            stamp(made, cfg)
        os.replace(made, path)
        return path

    def run_exe(self, exe, args=(), cwd=None, extra_env=None, timeout=60, raw=False):
        return wine([exe] + list(args), cwd=cwd or self.work, extra_env=extra_env, timeout=timeout, raw=raw)

    def start_exe(self, exe, args=(), cwd=None, extra_env=None, sign=None):
        """Starts a program and returns it (a wine_session.Program: a start
        that Wine failed is made once more); its output goes to files whose
        contents `finish` returns. `sign()`, when given, tells that the
        program has run (a file it makes, a state it made) where its output
        and its windows do not."""
        return wine_session.Program([exe] + list(args), env(extra_env), cwd=cwd or self.work, sign=sign)

    def start_window(self, exe, args, title, extra_env=None):
        """Starts a program that shows a window captioned `title` and waits
        for it; returns the process and the window's X ids. The window is the
        program's sign: a start that Wine failed before it is made again."""
        proc = self.start_exe(exe, args, extra_env=extra_env)
        self.addCleanup(self.end_started, proc)
        x_windows = wait_for_x_window(title, proc=proc)
        if not x_windows and proc.poll() is not None:
            result = self.finish(proc)
            self.fail('%s ended with %d before a window %r showed\nstdout: %s\nstderr: %s'
                      % (exe, result.returncode, title, result.stdout, result.stderr))
        return proc, x_windows

    @staticmethod
    def end_started(proc):
        """Ends a program that start_exe started, unless it has ended."""
        if proc.poll() is None:
            proc.kill()
            proc.wait()

    def finish(self, proc, timeout=60):
        """Waits for a program that start_exe started; returns its result."""
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise
        out, err = _read_output(proc)
        return subprocess.CompletedProcess(proc.args, proc.returncode, out, err)

    def output_so_far(self, proc):
        """What a program that start_exe started has written until now."""
        out, err = _read_output(proc, close=False)
        return out, err

    def wait_for_output(self, proc, text, timeout=EVENT_LIMIT):
        """Waits until a started program has written `text` to its standard
        output; fails the test when it ends or the time runs out first."""
        seen = wait_for(lambda: text in self.output_so_far(proc)[0] or proc.poll() is not None, timeout)
        out, err = self.output_so_far(proc)
        if text not in out:
            self.fail('no %r from %s (status %s)\nstdout: %s\nstderr: %s'
                      % (text, proc.args, proc.poll() if seen else 'running', out, err))

    def start_holding(self, exe, args=(), cwd=None, extra_env=None):
        """Starts a probe command that holds what it has taken (a mutex, the
        launcher's own instance mutex) until `release`; returns once the
        probe says it holds (its sign). The test's cleanup releases it in any
        case."""
        self._holders = getattr(self, '_holders', 0) + 1
        release_file = os.path.join(self.work, 'release-%d' % self._holders)
        hold_env = {'TESSALY_PROBE_HOLD_FILE': wine_path(release_file)}
        hold_env.update(extra_env or {})
        proc = self.start_exe(exe, args, cwd=cwd, extra_env=hold_env)
        proc.release_file = release_file
        self.addCleanup(self.release, proc)
        self.wait_for_output(proc, 'holding=1')
        return proc

    def release(self, proc, timeout=60):
        """Lets a holding probe end; returns its result (once)."""
        if getattr(proc, 'result', None) is None:
            open(proc.release_file, 'w').close()
            proc.result = self.finish(proc, timeout)
        return proc.result

    @contextlib.contextmanager
    def mutex_held(self, name):
        """A named mutex held by another process for the `with` block."""
        proc = self.start_holding(EXECUTABLES['probe'], ['hold_mutex', name])
        try:
            yield proc
        finally:
            self.release(proc)

    def write_ini(self, name, text, directory=None):
        """Writes an INI file (ANSI, CRLF line ends) beside the executables."""
        path = os.path.join(directory or self.work, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='cp1252', newline='\r\n') as f:
            f.write(text)
        return path

    def probe(self, cfg, command, args=(), cwd=None, extra_env=None, directory=None):
        """Runs a probe command in a probe stamped with `cfg`; returns the
        printed `name=value` lines as a dict and the process result."""
        exe = self.launcher(cfg, kind='probe', directory=directory)
        result = self.run_exe(exe, [command] + list(args), cwd=cwd, extra_env=extra_env)
        return probe_values(result.stdout), result


def probe_values(stdout):
    """The `name=value` lines a probe printed, as a dict."""
    values = {}
    for line in stdout.splitlines():
        if '=' in line:
            k, v = line.split('=', 1)
            values[k] = v
    return values


def unescape(text):
    """A text as the probe escapes it (\\r, \\n, \\t, \\\\) back to itself."""
    out, i = [], 0
    while i < len(text):
        if text[i] == '\\' and i + 1 < len(text):
            out.append({'r': '\r', 'n': '\n', 't': '\t'}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return ''.join(out)


# Wine's event log stores nothing: with this debug setting its channel shows
# each report on the standard error of the reporting process.
EVENT_LOG_DEBUG = {'WINEDEBUG': '-all,+eventlog,fixme+advapi'}
_EVENT = re.compile(r'^[0-9a-f]+:fixme:advapi:ReportEventA \(([0-9A-Fa-f]+),0x([0-9a-f]+),0x([0-9a-f]+),'
                    r'0x([0-9a-f]+),([0-9A-Fa-f]+),0x([0-9a-f]+),0x([0-9a-f]+),')
_EVENT_TEXT = re.compile(r'^[0-9a-f]+:(trace|err|warn|fixme):eventlog:ReportEventW L"(.*)"$')


def debugstr(text):
    """A text as Wine's debug channel prints it, undone."""
    return re.sub(r'\\(x[0-9a-f]{2}|[0-9a-f]{4}|.)',
                  lambda m: {'n': '\n', 'r': '\r', 't': '\t'}.get(m.group(1),
                            chr(int(m.group(1).lstrip('x'), 16)) if len(m.group(1)) > 1 else m.group(1)),
                  text)


def events_in(stderr):
    """The events reported by a program run with EVENT_LOG_DEBUG: source,
    type, category, id, sid, number of strings, data size, and the texts as
    (channel, text) pairs."""
    events = []
    for line in stderr.splitlines():
        head = _EVENT.match(line)
        if head:
            source, type_, category, event_id, sid, strings, data_size = head.groups()
            events.append({'source': int(source, 16), 'type': int(type_, 16), 'category': int(category, 16),
                           'id': int(event_id, 16), 'sid': int(sid, 16), 'strings': int(strings, 16),
                           'data_size': int(data_size, 16), 'texts': []})
        text = _EVENT_TEXT.match(line)
        if text and events:
            events[-1]['texts'].append((text.group(1), debugstr(text.group(2))))
    return events


def wait_for(predicate, timeout=EVENT_LIMIT, interval=0.05):
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


def exit_status(code):
    """A process status as the signed 32-bit number the program returned
    (Wine reports it modulo 256)."""
    return code - 256 if code > 127 else code


# -- windows on the test display -------------------------------------------
def windows(title=None, proc=None):
    """The visible top-level windows (captioned `title` when given) of the
    program `proc` (see `pids_of`) with their child windows, as the probe
    reads them through Win32: dicts of hwnd, pid (Windows' own), cls, text,
    rect (left, top, right, bottom), style, x_window, children (dicts of id,
    cls, text, rect, style). The list's `foreground` is the hwnd of the
    foreground window. Up to four test programs share the display: without
    `proc` the list holds every program's windows."""
    result = wine([EXECUTABLES['probe'], 'windows'] + ([title] if title is not None else []))
    found = {}
    foreground = probe_values(result.stdout).get('foreground')
    for line in result.stdout.splitlines():
        fields = line.split('\t')
        if fields[0] == 'window' and len(fields) == 8:
            found[fields[1]] = {'hwnd': fields[1], 'pid': int(fields[2]), 'cls': fields[3],
                                'text': unescape(fields[4]), 'rect': _rect(fields[5]),
                                'style': int(fields[6], 16), 'x_window': fields[7], 'children': []}
        elif fields[0] == 'child' and len(fields) == 7 and fields[1] in found:
            found[fields[1]]['children'].append({'id': int(fields[2]), 'cls': fields[3],
                                                 'text': unescape(fields[4]), 'rect': _rect(fields[5]),
                                                 'style': int(fields[6], 16)})
    listed = list(found.values())
    if proc is not None:
        # Wine's X11 driver marks each X window with the Linux process id of
        # its program (_NET_WM_PID), and the probe reads each window's X window.
        own = set(x_windows_of(proc))
        listed = [w for w in listed if w['x_window'] in own]
        _signed(proc, listed)
    return WindowList(listed, foreground)


def pids_of(proc):
    """The Linux process ids that `proc` names: a program that start_exe
    started (or the result of `wine`, once ended: its windows are gone), or
    a list of ids (see `running_from`)."""
    if isinstance(proc, (list, tuple, set)):
        return [int(pid) for pid in proc]
    return [proc.pid]


def running_from(exe):
    """The Linux process ids of the Windows programs running from `exe` (a
    program that another one started: Wine shows its command line there)."""
    name = wine_path(exe).lower().encode('cp1252')
    pids = []
    for entry in os.listdir('/proc'):
        try:
            with open('/proc/%s/cmdline' % entry, 'rb') as f:
                command = f.read().split(b'\0')[0]
        except (OSError, ValueError):
            continue
        if entry.isdigit() and command.lower() == name:
            pids.append(int(entry))
    return pids


def x_windows_of(proc, title=None, only_visible=False):
    """The X window ids (named exactly `title` when given) of the program
    `proc` (see `pids_of`)."""
    ids = []
    for pid in pids_of(proc):
        # --all: xdotool takes a window that meets any one condition otherwise.
        found = x11(['xdotool', 'search', '--all'] + (['--onlyvisible'] if only_visible else []) + ['--pid', str(pid)]
                    + (['--name', '^%s$' % re.escape(title)] if title is not None else []))
        ids += found.stdout.decode().split()
    return ids


def _signed(proc, found):
    """A window found is a sign that the program has run (see wine_session.Program)."""
    if found and hasattr(proc, 'signed'):
        proc.signed = True


class WindowList(list):
    def __init__(self, items, foreground):
        super().__init__(items)
        self.foreground = foreground


def _rect(text):
    return tuple(int(v) for v in text.split(','))


def x11(args, timeout=30):
    """Runs an X client (xdotool, xwd, ...) on the test display."""
    return subprocess.run(list(args), env=env(), capture_output=True, timeout=timeout)


def wait_for_x_window(title, timeout=EVENT_LIMIT, proc=None):
    """The visible X window ids whose name is exactly `title` of the
    program `proc` (see `pids_of`), once there is one; none once a program
    that start_exe started has ended without one. Without `proc`, any
    program's windows."""
    def search():
        ended = hasattr(proc, 'poll') and proc.poll() is not None
        if proc is None:
            found = x11(['xdotool', 'search', '--onlyvisible', '--name', '^%s$' % re.escape(title)])
            found = found.stdout.decode().split()
        else:
            found = x_windows_of(proc, title, only_visible=True)
        return found or ended
    found = wait_for(search, timeout)
    found = found if isinstance(found, list) else []
    _signed(proc, found)
    return found


def screenshot(path):
    """The whole test display as a PNG file."""
    xwd = x11(['xwd', '-root', '-silent'])
    if xwd.returncode != 0:
        raise RuntimeError('xwd failed: %s' % xwd.stderr)
    subprocess.run([CONVERT, 'xwd:-', path], input=xwd.stdout, check=True, capture_output=True)
    return path


def wait_for_screen(path, rect, read, timeout=EVENT_LIMIT):
    """A screenshot (saved at `path`) once `read(png, rect)` finds what is
    looked for (a true value) and two shots in a row agree: a window is
    painted after it is shown, not with it. None when it never comes."""
    shots = [None]

    def settled():
        png = screenshot(path)
        shots.append(read(png, rect))
        return png if shots[-1] and shots[-1] == shots[-2] else None
    return wait_for(settled, timeout)


CONVERT = '/usr/bin/convert' if os.path.exists('/usr/bin/convert') else 'convert'


def pixels(png, rect):
    """The (r, g, b) pixels of a screen rectangle (left, top, right, bottom)
    of a PNG, row by row."""
    left, top, right, bottom = rect
    ppm = subprocess.run([CONVERT, png, '+repage', '-crop', '%dx%d+%d+%d' % (right - left, bottom - top, left, top),
                          '+repage', '-depth', '8', '-strip', 'ppm:-'], check=True, capture_output=True).stdout
    # The PPM head: "P6", width, height, maximum, each after blanks or comments.
    fields, at = [], 2
    while len(fields) < 3:
        while ppm[at:at + 1].isspace():
            at += 1
        if ppm[at:at + 1] == b'#':
            at = ppm.index(b'\n', at)
            continue
        start = at
        while ppm[at:at + 1].isdigit():
            at += 1
        fields.append(int(ppm[start:at]))
    width, height = fields[0], fields[1]
    data = ppm[at + 1:]
    return [tuple(data[i:i + 3]) for i in range(0, width * height * 3, 3)]


def hue_counts(colours):
    """How many clearly coloured pixels are red, orange (or yellow), green
    and blue; greys and pale pixels count as none."""
    counts = {'red': 0, 'orange': 0, 'green': 0, 'blue': 0}
    for r, g, b in colours:
        if max(r, g, b) - min(r, g, b) < 60:
            continue
        if r >= g and r >= b:
            counts['red' if g < r * 0.45 else 'orange'] += 1
        elif g >= b:
            counts['green'] += 1
        else:
            counts['blue'] += 1
    return counts


def click(x, y):
    x11(['xdotool', 'mousemove', str(x), str(y), 'click', '1'])


def press(window_id, key):
    """Gives an X window the keyboard focus and presses a key there."""
    x11(['xdotool', 'windowfocus', '--sync', window_id, 'key', key])
