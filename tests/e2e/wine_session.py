#!/usr/bin/env python3
"""Starts and stops what the end-to-end tests share: the Wine prefix of the
build tree with a persistent wineserver, and an Xvfb display for windows.

    wine_session.py start   # idempotent
    wine_session.py stop
"""
import json
import os
import signal
import subprocess
import sys
import time

WINE = '/usr/lib/wine/wine64'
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
        subprocess.run([WINE, 'wineboot', '-i'], env=env, check=True, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, '-w'], env=env, timeout=120)
        reg = os.path.join(prefix, 'tessaly-session.reg')
        with open(reg, 'w') as f:
            # Without this every window close costs two seconds under Xvfb.
            f.write('REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n'
                    '"Decorated"="Y"\n\n')
        subprocess.run([WINE, 'regedit', '/S', reg], env=env, check=True, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
