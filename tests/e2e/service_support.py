"""The service tests' own Wine session: a prefix of their own, whose service
manager they start themselves, so that its standard error (and with it the
event-log channel of every service process) goes to a file they read.

Wine's event log stores nothing; with the debug channel set when the
service manager starts, each report of a service process appears in that
file (see tessaly_e2e.events_in). Tests of one session run one after
another and each reads the events written since it began.
"""
import os
import shutil
import subprocess

import tessaly_e2e as e2e
import wine_session

PREFIX = os.path.join(e2e.BUILD_DIR, 'wineprefix-service')
EVENT_LOG = os.path.join(e2e.BUILD_DIR, 'service-events.log')
STANDIN = os.environ.get('TESSALY_STANDIN_JVM',
                         os.path.join(e2e.BUILD_DIR, 'tests', 'standin_jvm', 'jvm.dll'))

RUNNING, STOPPED, STOP_PENDING = 4, 1, 3


def env(extra=None):
    e = wine_session.wine_env()
    e['WINEPREFIX'] = PREFIX
    e.pop('DISPLAY', None)
    if extra:
        e.update(extra)
    return e


def start():
    """A fresh server for the prefix (made when missing), and its service
    manager started by a first program whose standard error is the log."""
    if not os.path.exists(os.path.join(PREFIX, 'system.reg')):
        wine_session.boot(env())
    stop()
    subprocess.Popen([wine_session.WINESERVER, '-p'], env=env(), stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, start_new_session=True).wait(timeout=60)
    with open(EVENT_LOG, 'wb') as log:
        first = wine_session.run(['cmd', '/c', 'exit'], env(e2e.EVENT_LOG_DEBUG), timeout=300, stderr=log)
        first.output_files[0].close()


def stop():
    subprocess.run([wine_session.WINESERVER, '-k'], env=env(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)


def wine(args, timeout=120):
    """Runs a Windows program in the service prefix (as tessaly_e2e.wine:
    through files, once more when Wine failed to start it)."""
    return e2e.wine(args, timeout=timeout, environment=env())


class Started:
    """A probe command left running (a wine_session.Program: its output is
    its sign); its output goes to a file."""

    def __init__(self, args):
        self.proc = wine_session.Program([e2e.EXECUTABLES['probe']] + list(args), env())
        self.out = self.proc.output_files[0]

    def values(self):
        self.out.seek(0)
        return e2e.probe_values(e2e.decode(self.out.read()))

    def finish(self, timeout=120):
        self.proc.wait(timeout=timeout)
        values = self.values()
        for f in self.proc.output_files:
            f.close()
        return values


def log_size():
    try:
        return os.path.getsize(EVENT_LOG)
    except OSError:
        return 0


def events_since(offset):
    with open(EVENT_LOG, 'rb') as f:
        f.seek(offset)
        return e2e.events_in(e2e.decode(f.read()))


def probe(*args, timeout=120):
    result = wine([e2e.EXECUTABLES['probe']] + [str(a) for a in args], timeout=timeout)
    return e2e.probe_values(result.stdout), result


def reg_query(key):
    """The values of a registry key as {name: (type, data)}; None when the
    key is missing."""
    result = wine(['reg', 'query', key])
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith('REG_'):
            values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else '')
    return values


class ServiceTestCase(e2e.TestCase):
    """A test in the service session. The session starts with the first
    test of the module (see setUpModule) and ends with its last."""

    def setUp(self):
        self.work = e2e.work_folder(self.id())
        self.log_offset = log_size()

    def service_configuration(self, name, **items):
        items.setdefault('jre_search_order', '0')
        items.setdefault('jvm_path_list', e2e.wine_path(STANDIN))
        items.setdefault('service_name', name)
        items.setdefault('stdout_mode', '1')
        items.setdefault('stderr_mode', '1')
        # A service starts in C:\windows: the output goes to the work folder.
        items.setdefault('stdout_file', e2e.wine_path(os.path.join(self.work, 'out.log')))
        items.setdefault('stderr_file', e2e.wine_path(os.path.join(self.work, 'err.log')))
        return e2e.configuration(**items)

    def service_exe(self, cfg, name='Tessaly.exe'):
        path = os.path.join(self.work, name)
        shutil.copyfile(e2e.EXECUTABLES['console'], path)
        bundle = path + '.bundle'
        e2e.tessaly_config.write_bundle(cfg, bundle)
        result = wine([e2e.STAMP, path, bundle])
        os.remove(bundle)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return path

    def exe(self, path, *args, timeout=120):
        return wine([path] + list(args), timeout=timeout)

    def install(self, exe, *args, remove_as=None):
        """Installs through the install switch; the service goes at the end
        of the test (by the name given or installed)."""
        self.remove(remove_as)   # left by a run that was cut short
        result = self.exe(exe, '-install', *args)
        self.addCleanup(self.remove, remove_as)
        return result

    def remove(self, name):
        if name is None:
            return
        status, _ = probe('service_query', name)
        if status.get('state') == str(RUNNING) and status.get('pid'):
            # A process that ended without reporting stays running in Wine's
            # manager, and takes no control.
            stopping, _ = probe('service_control', name, 1)
            if 'error' not in stopping:
                probe('service_wait', name, STOPPED, 60000)
        probe('service_delete', name)

    def query(self, name):
        return probe('service_query', name)[0]

    def start_service(self, name):
        values, result = probe('service_start', name)
        self.assertEqual(values.get('started'), '1', result.stdout + result.stderr)
        return values

    def wait_state(self, name, state, timeout_ms=60000):
        values, _ = probe('service_wait', name, state, timeout_ms, timeout=timeout_ms / 1000 + 60)
        return values

    def events(self):
        return [(e['type'], e['id'], e['texts'][0][1] if e['texts'] else None) for e in events_since(self.log_offset)]

    def wait_for_event(self, text, timeout=60.0):
        return e2e.wait_for(lambda: any(t == text for _, _, t in self.events()), timeout)

    def output(self, name='out.log'):
        try:
            with open(os.path.join(self.work, name), 'rb') as f:
                return e2e.decode(f.read())
        except OSError:
            return ''

    def wait_for_output(self, text, timeout=60.0):
        return e2e.wait_for(lambda: text in self.output(), timeout)
