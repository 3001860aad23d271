"""Shared ground of the end-to-end tests: the real 64-bit executables, given
a configuration of the test's own by stamping their resources, run under
Wine in the build tree's prefix.

    class MyTest(tessaly_e2e.TestCase):
        def test_x(self):
            exe = self.launcher(self.configuration(allow_multiple_instances='0'))
            result = self.run_exe(exe, ['arg'])
            self.assertEqual(result.returncode, 0)
"""
import os
import shutil
import subprocess
import sys
import tempfile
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


def wine(args, cwd=None, extra_env=None, timeout=60, input=None):
    """Runs a Windows program; output decoded as the ANSI code page.

    Output goes through files, not pipes: processes that Wine starts on the
    side (its services) would inherit a pipe and hold it open for good."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen([WINE] + list(args), cwd=cwd, env=env(extra_env),
                                stdin=subprocess.PIPE if input is not None else subprocess.DEVNULL,
                                stdout=out, stderr=err)
        try:
            if input is not None:
                proc.stdin.write(input)
                proc.stdin.close()
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(
            proc.args, proc.returncode,
            out.read().decode('cp1252', errors='replace').replace('\r\n', '\n'),
            err.read().decode('cp1252', errors='replace').replace('\r\n', '\n'))


def stamp(exe, cfg):
    bundle = exe + '.bundle'
    tessaly_config.write_bundle(cfg, bundle)
    result = wine([STAMP, exe, bundle])
    os.remove(bundle)
    if result.returncode != 0:
        raise RuntimeError('stamping failed: %s' % result.stderr)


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


class TestCase(unittest.TestCase):
    """A test with a work directory of its own under the build tree."""

    def setUp(self):
        session()
        self.work = os.path.join(BUILD_DIR, 'e2e-work', self.id().replace('.', '_'))
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)

    def configuration(self, **items):
        return configuration(**items)

    def launcher(self, cfg=None, kind='console', name=None, directory=None):
        """A copy of the executable of `kind` in the work directory (or
        `directory`), stamped with `cfg` when one is given."""
        directory = directory or self.work
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, name or os.path.basename(EXECUTABLES[kind]))
        shutil.copyfile(EXECUTABLES[kind], path)
        if cfg is not None:
            stamp(path, cfg)
        return path

    def run_exe(self, exe, args=(), cwd=None, extra_env=None, timeout=60):
        return wine([exe] + list(args), cwd=cwd or self.work, extra_env=extra_env, timeout=timeout)

    def start_exe(self, exe, args=(), cwd=None, extra_env=None):
        """Starts a program and returns the Popen; its output goes to files
        whose contents `finish` returns."""
        out = tempfile.TemporaryFile()
        err = tempfile.TemporaryFile()
        proc = subprocess.Popen([WINE, exe] + list(args), cwd=cwd or self.work, env=env(extra_env),
                                stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        proc.output_files = (out, err)
        return proc

    def finish(self, proc, timeout=60):
        """Waits for a program that start_exe started; returns its result."""
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise
        texts = []
        for f in proc.output_files:
            f.seek(0)
            texts.append(f.read().decode('cp1252', errors='replace').replace('\r\n', '\n'))
            f.close()
        return subprocess.CompletedProcess(proc.args, proc.returncode, texts[0], texts[1])

    def probe(self, cfg, command, args=(), cwd=None, extra_env=None, directory=None):
        """Runs a probe command in a probe stamped with `cfg`; returns the
        printed `name=value` lines as a dict and the process result."""
        exe = self.launcher(cfg, kind='probe', directory=directory)
        result = self.run_exe(exe, [command] + list(args), cwd=cwd, extra_env=extra_env)
        values = {}
        for line in result.stdout.splitlines():
            if '=' in line:
                k, v = line.split('=', 1)
                values[k] = v
        return values, result


def wait_for(predicate, timeout=10.0, interval=0.05):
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
