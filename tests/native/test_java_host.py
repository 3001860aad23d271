"""The launcher's Java host against this machine's real runtime (HotSpot),
one process of tessaly-java-host per case, in the windowed kind and in
service mode: what the runtime receives, what it prints and where that
goes, how it ends the process, and what the application sees."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

SOURCE_DIR = os.environ.get('TESSALY_SOURCE_DIR',
                            os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..')))
sys.path.insert(0, os.path.join(SOURCE_DIR, 'tools'))
import tessaly_config  # noqa: E402

HOST = os.environ['TESSALY_JAVA_HOST']
CLASSES = os.environ['TESSALY_JAVA_CLASSES']
LIBJVM = os.path.realpath(os.environ['TESSALY_LIBJVM'])
DELIVERED = os.path.join(SOURCE_DIR, 'config', 'delivered.cfg')
# HotSpot relies on its own SIGSEGV handler, which the sanitizer must leave alone.
ENV = dict(os.environ, ASAN_OPTIONS='handle_segv=0:detect_leaks=0')
# A stop control that comes this long after the application is ready, as
# from a slow service manager: no test's outcome may depend on how soon the
# stop comes.
STOP_DELAY_MS = os.environ.get('TESSALY_TEST_STOP_DELAY_MS', '0')
ABORTED = -signal.SIGABRT
WINDOWED = 1


def unescape(text):
    return text.replace('\\r', '\r').replace('\\n', '\n').replace('\\\\', '\\')


class Run:
    """A finished host process: its status, output, and the host's records
    (boxes, the dialog's texts, events, the thread that ended it)."""

    def __init__(self, proc, work):
        self.work = work  # the run's own folder, current while it ran
        self.status = proc.returncode
        self.stderr = proc.stderr.decode()
        self.lines = proc.stdout.decode().split('\n')[:-1]
        self.java = [line for line in self.lines if not line.startswith('host: ')]
        host = [line[len('host: '):] for line in self.lines if line.startswith('host: ')]
        # The service's own events (started, stopped, failed), apart.
        self.service_events = [h for h in host if h.startswith('event ') and ': The  service ' in h]
        self.host = [h for h in host if h not in self.service_events]

    def records(self, kind):
        return [unescape(h[len(kind) + 2:]) for h in self.host if h.startswith(kind + ': ')]

    def record(self, kind):
        found = self.records(kind)
        if len(found) != 1:
            raise AssertionError('%d records %r in %s' % (len(found), kind, self.lines))
        return found[0]

    def __repr__(self):
        return 'status %s\n%s\nstderr:\n%s' % (self.status, '\n'.join(self.lines), self.stderr)


class JavaHostTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='tessaly-java-host-')
        self.addCleanup(shutil.rmtree, self.work, True)

    def run_host(self, args=(), kind=WINDOWED, service=False, stop=None, **items):
        # Every run (every subtest too) in a folder of its own: no file of an
        # earlier run, such as the stop's hand-shake, is found by a later one.
        work = tempfile.mkdtemp(prefix='run-', dir=self.work)
        command = [HOST, '--bundle=' + os.path.join(work, 'configuration.bundle'), '--kind=%d' % kind]
        if service:
            command.append('--service')
        if stop:
            # The application creates it once ready; the host then adds
            # "ready.sent" once it has sent the stop.
            ready = os.path.join(work, 'ready')
            items['jvm_options'] = items.get('jvm_options', '-Xmx64m') + ' -Dtessaly.test.ready=' + ready
            command += ['--stop=' + stop, '--stop-after=' + ready, '--stop-delay=' + STOP_DELAY_MS]
        cfg = tessaly_config.Configuration.load(DELIVERED)
        cfg.set('jre_search_order', '0')
        cfg.set('jvm_path_list', LIBJVM)
        cfg.set('class_path', CLASSES)
        cfg.set('jvm_options', '-Xmx64m')
        cfg.set('priority_class_index', '0')
        for name, value in items.items():
            cfg.set(name, value)
        tessaly_config.write_bundle(cfg, os.path.join(work, 'configuration.bundle'))
        proc = subprocess.run(command + ['--'] + list(args), cwd=work, env=ENV, capture_output=True,
                              timeout=120)
        return Run(proc, work)

    # ---- the option array and the hooks ----------------------------------

    def test_options_as_the_runtime_receives_them(self):
        for service in (False, True):
            with self.subTest(service=service):
                run = self.run_host(['x'] if not service else [], service=service,
                                    main_class='tessaly.test.PrintJvmArguments',
                                    jvm_options='-Xmx64m "-Dtwo words=x"')
                self.assertEqual(run.status, 0, run)
                # HotSpot lists the hooks among its input arguments, first,
                # and leaves out the class path option, which it takes as
                # the class path.
                self.assertEqual(run.java[:-1], ['jvm argument ' + a for a in
                                                 ['vfprintf', 'abort', 'exit', '-Xmx64m', '-Dtwo words=x']], run)
                self.assertEqual(run.java[-1], 'java.class.path=' + CLASSES)

    def test_unknown_option_reaches_the_capture_and_the_fatal_report(self):
        # The hooks come before the configured words, so the runtime's
        # complaint is captured and becomes the details.
        complaint = 'Unrecognized option: -Xfoo\r\n'
        message = 'Unable to create JVM instance using ' + LIBJVM
        run = self.run_host(jvm_options='-Xfoo', stderr_mode='2')
        self.assertEqual(run.status & 0xFF, 0xFF, run)
        self.assertEqual((run.record('dialog message'), run.record('dialog details')), (message, complaint))

        run = self.run_host(service=True, jvm_options='-Xfoo', stderr_mode='2')
        self.assertEqual(run.status, 0, run)
        self.assertEqual(run.record('event error'), message + '\n\nDetails:\n' + complaint)
        self.assertIn('final report: failed', run.host)
        self.assertIn(complaint, run.stderr)  # service mode echoes what it captures

    def test_start_up_error_goes_through_the_abort_hook(self):
        details = 'Error occurred during initialization of VM\r\nToo small maximum heap\r\n'
        message = 'JVM has aborted due to an internal error.'
        run = self.run_host(jvm_options='-Xmx1k', stderr_mode='2')
        self.assertEqual(run.status, ABORTED, run)
        self.assertEqual((run.record('dialog message'), run.record('dialog details')), (message, details))

        # The worker counts as running while the JVM is created: the hook
        # lets the main routine make its final report before the abort, and
        # an abort is a failure.
        run = self.run_host(service=True, jvm_options='-Xmx1k', stderr_mode='2')
        self.assertEqual(run.status, ABORTED, run)
        self.assertEqual(run.record('event error'), message + '\n\nDetails:\n' + details)
        self.assertIn('final report: failed', run.host)
        self.assertNotIn('final report: stopped', run.host)

    def test_system_exit_ends_through_the_exit_hook_on_the_vm_thread(self):
        # In service mode the final report comes first: a non-zero status is
        # a failure, 0 a clean stop.
        cases = [(False, '3', None), (True, '3', 'final report: failed'), (True, '0', 'final report: stopped')]
        for service, status, final in cases:
            for where in ([], ['thread']):
                with self.subTest(service=service, status=status, where=where):
                    args = [status] + where
                    run = self.run_host(args, service=service, main_class='tessaly.test.Exit',
                                        service_start_arguments=' '.join(args))
                    self.assertEqual(run.status, int(status), run)
                    self.assertNotIn('exit came back', run.java)
                    # HotSpot runs the exit hook on its VM thread, not on the
                    # thread that called exit.
                    self.assertEqual(run.host[-1], 'ending on thread VM Thread', run)
                    if final:
                        self.assertEqual(run.host[0], final, run)
                    self.assertNotIn('worker: JVM destroyed', run.host)

    def test_throwing_main_prints_its_trace_into_the_capture(self):
        # "Exception in thread" comes through the vfprintf hook (no line
        # end), the rest through System.err into the pipe.
        trace = ('Exception in thread "main" java.lang.IllegalStateException: boom\n'
                 '\tat tessaly.test.Throw.main(Throw.java:6)\n')
        message = 'Error invoking method: main(java/lang/String[])'
        run = self.run_host(['boom'], main_class='tessaly.test.Throw', stdout_mode='2', stderr_mode='2')
        self.assertEqual(run.status & 0xFF, 0xFF, run)
        self.assertEqual((run.record('dialog message'), run.record('dialog details')), (message, trace))

        run = self.run_host(service=True, main_class='tessaly.test.Throw', service_start_arguments='boom',
                            stderr_mode='2')
        self.assertEqual(run.status & 0xFF, 0xFF, run)
        self.assertEqual(run.record('event error'), message + '\n\nDetails:\n' + trace)
        self.assertNotIn('final report: stopped', run.host)

    def test_destroy_waits_for_a_non_daemon_thread(self):
        run = self.run_host(['200'], main_class='tessaly.test.Linger')
        self.assertEqual(run.status, 0, run)
        self.assertEqual(run.lines[:3], ['linger main done', 'linger thread done', 'host: launcher returned 0'])

        run = self.run_host(service=True, main_class='tessaly.test.Linger', service_start_arguments='200')
        self.assertEqual(run.lines[:4], ['linger main done', 'linger thread done', 'host: worker: JVM destroyed',
                                         'host: final report: stopped'], run)

    # ---- the service's two ways to stop -----------------------------------

    @staticmethod
    def stop_items(**items):
        items.setdefault('main_class', 'tessaly.test.WaitForStop')
        return items

    def test_stop_call_on_an_attached_thread(self):
        # The attach version is the configured minimum Java version: with
        # the delivered 0x00010005, which no JNI version is, HotSpot ignores
        # the thread name and gives the thread one of its own.
        for version, name in [('0x00010005', 'Thread-0'), ('0x00010002', 'Kestrin stopper thread')]:
            with self.subTest(version=version):
                run = self.run_host(service=True, stop='call', **self.stop_items(
                    min_java_version=version, static_arguments='fixed', service_start_arguments='start',
                    service_stop_arguments='halt now'))
                self.assertEqual(run.status, 0, run)
                self.assertEqual(run.java[:4], [
                    'waiting for stop', 'stop call in thread %s args=fixed halt now' % name,
                    'stop thread daemon=false group=main', 'stopped'], run)
                self.assertIn('stop call result 1', run.host)
                self.assertLess(run.host.index('worker: JVM destroyed'), run.host.index('final report: stopped'))

        # No stop arguments: the application arguments take their place.
        run = self.run_host(service=True, stop='call', **self.stop_items(app_arguments='app words'))
        self.assertIn('stop call in thread Thread-0 args=app words', run.java, run)

    def test_stop_via_system_exit(self):
        run = self.run_host(service=True, stop='exit', **self.stop_items(stop_with_system_exit='1'))
        self.assertEqual(run.status, 0, run)
        self.assertEqual(run.java, ['waiting for stop', 'shutdown hook ran'], run)
        self.assertEqual(run.host, ['final report: stopped', 'ending on thread VM Thread'], run)

    def test_stop_before_main_ends_the_run_without_calling_it(self):
        # The stop comes while the JVM is being created (or before): main is
        # never called, no stop call is made, and the run ends cleanly as
        # soon as creation is over.
        for with_exit in ('0', '1'):
            with self.subTest(stop_with_system_exit=with_exit):
                run = self.run_host(service=True, stop='early', **self.stop_items(stop_with_system_exit=with_exit))
                self.assertEqual(run.status, 0, run)
                self.assertEqual(run.java, [], run)
                self.assertIn('final report: stopped', run.host)
                self.assertFalse([h for h in run.host if h.startswith('stop call result')], run)

    def test_stop_while_the_main_class_initialises_makes_neither_call(self):
        # The stop comes while the main class's static initialiser runs:
        # main is never called, no stop call is made, and the run ends as
        # soon as the initialiser has, well before the watchdog.
        for with_exit in ('0', '1'):
            with self.subTest(stop_with_system_exit=with_exit):
                started = time.monotonic()
                run = self.run_host(service=True, stop='call', **self.stop_items(
                    main_class='tessaly.test.SlowInit', stop_with_system_exit=with_exit))
                self.assertEqual(run.status, 0, run)
                self.assertEqual(run.java, ['initialising', 'initialised'], run)
                self.assertIn('final report: stopped', run.host)
                self.assertFalse([h for h in run.host if h.startswith('stop call result')], run)
                self.assertEqual(self.timed_out(run), [], run)
                self.assertLess(time.monotonic() - started, 25, run)

    def test_jvm_that_ends_with_a_stop_call_inside_is_reported_at_once(self):
        # main returns at once; while the shutdown hook runs a stop comes,
        # and its call is still inside the runtime, slower than the hook,
        # when the runtime makes its final stop: the runtime freezes it
        # there, and the final report follows the JVM's end at once.
        for with_exit in ('0', '1'):
            with self.subTest(stop_with_system_exit=with_exit):
                started = time.monotonic()
                run = self.run_host(service=True, stop='call', **self.stop_items(
                    main_class='tessaly.test.SlowStop', stop_with_system_exit=with_exit,
                    min_java_version='0x00010002', service_stop_arguments='stop'))
                self.assertEqual(run.status, 0, run)
                self.assertEqual(run.java[:2], ['main returned', 'hook started'], run)
                self.assertIn('hook done', run.java, run)
                self.assertNotIn('stop call done', run.java, run)
                self.assertIn('final report: stopped', run.host)
                self.assertEqual(self.timed_out(run), [], run)
                self.assertLess(time.monotonic() - started, 25, run)
                if with_exit == '0':
                    self.assertIn('stop call started', run.java, run)
                    self.assertLess(run.host.index('worker: stoppers left inside 1'),
                                    run.host.index('final report: stopped'), run)

    @staticmethod
    def timed_out(run):
        return [e for e in run.service_events if 'timed out' in e]

    # ---- where Java's output goes, and what it is told --------------------

    def test_output_to_files_and_to_the_console(self):
        cases = [
            # (items, stdout file, stderr file, one stream for both)
            (dict(stdout_mode='1', stderr_mode='1', stdout_file='out.log', stderr_file='err.log'),
             'out.log', 'err.log', False),
            (dict(stdout_mode='1', stderr_mode='1', stdout_file='both.log', stderr_file='both.log'),
             'both.log', 'both.log', True),
        ]
        for items, out_file, err_file, same in cases:
            with self.subTest(items=items):
                run = self.run_host(['a'], main_class='tessaly.test.PrintBoth', **items)
                self.assertEqual(run.status, 0, run)
                with open(os.path.join(run.work, out_file)) as f:
                    out = f.read()
                with open(os.path.join(run.work, err_file)) as f:
                    err = f.read()
                if same:
                    self.assertEqual(out, 'out:a\nerr:a\nsame stream=true\n')
                else:
                    self.assertEqual((out, err), ('out:a\nsame stream=false\n', 'err:a\n'))
        # Without redirection, in the console kind: the process's own streams.
        run = self.run_host(['a'], kind=0, main_class='tessaly.test.PrintBoth')
        self.assertEqual((run.java[:2], run.stderr), (['out:a', 'same stream=false'], 'err:a\n'), run)

    def test_system_properties_as_java_reads_them(self):
        names = ['user.dir', 'kestrin.exe.path', 'kestrin.extract.path', 'kestrin.csidl.appdata',
                 'kestrin.service.name', 'kestrin.service.description', 'kestrin.service.starttype']
        common = dict(main_class='tessaly.test.PrintProperties', service_description='A test service',
                      service_start_arguments=' '.join(names))
        cases = [
            (False, '0', ['null', 'null', 'null']),
            (True, '0', ['Kestrin Test', 'A test service', '1']),
            (True, '1', ['Kestrin Test', 'A test service', '0']),
        ]
        for service, manual, service_values in cases:
            with self.subTest(service=service, manual=manual):
                # A configured service name would send the ordinary launch
                # to the service switches.
                run = self.run_host(names, service=service, service_manual_start=manual,
                                    service_name='Kestrin Test' if service else '', **common)
                self.assertEqual(run.status, 0, run)
                # No embedded files, so no extraction directory; no shell,
                # so no special folders.
                expected = [run.work, os.path.realpath(HOST), 'null', 'null'] + service_values
                self.assertEqual(run.java, ['%s=%s' % nv for nv in zip(names, expected)], run)


class EarlyWorkingDirectoryTest(unittest.TestCase):
    """The working directory applied before the runtime search: a relative
    runtime path and class path are taken from it."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='tessaly-java-host-')
        self.addCleanup(shutil.rmtree, self.work, True)

    def run_console(self, **items):
        cfg = tessaly_config.Configuration.load(DELIVERED)
        for name, value in dict(jre_search_order='0', priority_class_index='0', early_working_directory='1',
                                main_class='tessaly.test.PrintProperties', **items).items():
            cfg.set(name, value)
        work = tempfile.mkdtemp(prefix='run-', dir=self.work)
        bundle = os.path.join(work, 'configuration.bundle')
        tessaly_config.write_bundle(cfg, bundle)
        proc = subprocess.run([HOST, '--bundle=' + bundle, '--kind=0', '--', 'user.dir', 'java.class.path'],
                              cwd=work, env=ENV, capture_output=True, timeout=120)
        return Run(proc, work)

    def test_relative_runtime_and_class_path(self):
        app = os.path.join(self.work, 'app')
        os.makedirs(app)
        os.symlink(os.path.dirname(os.path.dirname(os.path.dirname(LIBJVM))), os.path.join(app, 'jre'))
        os.symlink(CLASSES, os.path.join(app, 'classes'))
        run = self.run_console(working_directory=app, jvm_path_list='jre/lib/server/libjvm.so',
                               class_path='classes', restore_startup_directory='1')
        self.assertEqual(run.status, 0, run)
        self.assertEqual(run.java, ['user.dir=' + app, 'java.class.path=classes'], run)

    def test_main_class_from_an_archive_behind_a_link_and_a_loop_back_up(self):
        # The runtime itself loads the main class from the archive that the
        # scan found through the linked folder; the loop back up ends.
        app = os.path.join(self.work, 'app')
        shared = os.path.join(app, 'shared')
        cp = os.path.join(app, 'cp')
        os.makedirs(shared)
        os.makedirs(cp)
        with zipfile.ZipFile(os.path.join(shared, 'p.jar'), 'w') as jar:
            for folder, _, names in os.walk(CLASSES):
                for name in names:
                    path = os.path.join(folder, name)
                    jar.write(path, os.path.relpath(path, CLASSES))
        os.symlink(shared, os.path.join(cp, 'plugins'))
        os.symlink('..', os.path.join(cp, 'loop'))
        run = self.run_console(working_directory=app, jvm_path_list=LIBJVM, class_path=cp)
        self.assertEqual((run.status, run.stderr), (0, ''), run)
        self.assertEqual(run.java[0], 'user.dir=' + app, run)
        entries = run.java[1][len('java.class.path='):].split(':')
        # Through the loop the scan meets app once (never cp again), and
        # the shared folder there as any other folder.
        self.assertEqual(sorted(entries), sorted([cp, os.path.join(cp, 'loop', 'shared', 'p.jar'),
                                                  os.path.join(cp, 'plugins', 'p.jar')]), run)

    def test_missing_directory(self):
        missing = os.path.join(self.work, 'missing')
        run = self.run_console(working_directory=missing, jvm_path_list=LIBJVM)
        self.assertEqual(run.status & 0xFF, 0xFF, run)
        self.assertEqual(run.stderr, 'Error accessing file/directory: %s\n\nReason: No such file or directory\n\n'
                         % missing)
        self.assertEqual(run.java, [])


class TemporaryDirectoryTest(unittest.TestCase):
    """The embedded archive in the temporary directory's folder, as the
    runtime itself reads it."""

    def test_main_class_from_a_new_folder_when_one_open_to_others_goes_aside(self):
        work = tempfile.mkdtemp(prefix='tessaly-java-host-')
        self.addCleanup(shutil.rmtree, work, True)
        temp = os.path.join(work, 'temp')
        archive = os.path.join(work, 'app.jar')
        with zipfile.ZipFile(archive, 'w') as jar:
            for folder, _, names in os.walk(CLASSES):
                for name in names:
                    path = os.path.join(folder, name)
                    jar.write(path, os.path.relpath(path, CLASSES))
        main_class = 'tessaly.test.PrintProperties'
        cfg = tessaly_config.Configuration.load(DELIVERED)
        for name, value in dict(jre_search_order='0', jvm_path_list=LIBJVM, priority_class_index='0',
                                class_path='', extract_location='2', main_class=main_class).items():
            cfg.set(name, value)
        cfg.embed_file(archive)
        bundle = os.path.join(work, 'configuration.bundle')
        tessaly_config.write_bundle(cfg, bundle)
        # A folder of this account's that let others in, with an archive of
        # the same name that holds no class at all.
        name = tessaly_config.scramble(main_class)
        folder = os.path.join(temp, name)
        os.makedirs(folder)
        os.chmod(folder, 0o777)
        with zipfile.ZipFile(os.path.join(folder, 'app.jar'), 'w') as jar:
            jar.writestr('planted.txt', 'planted')
        with open(os.path.join(folder, 'app.jar'), 'rb') as f:
            planted = f.read()
        proc = subprocess.run([HOST, '--bundle=' + bundle, '--kind=0', '--', 'java.class.path'], cwd=work,
                              env=dict(ENV, TMPDIR=temp), capture_output=True, timeout=120)
        run = Run(proc, work)
        self.assertEqual((run.status, run.stderr), (0, ''), run)
        self.assertEqual(run.java, ['java.class.path=' + os.path.join(folder, 'app.jar')], run)
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        aside = [n for n in os.listdir(temp) if n.startswith(name + '-')]
        self.assertEqual(len(aside), 1, os.listdir(temp))
        self.assertEqual(os.stat(os.path.join(temp, aside[0])).st_mode & 0o777, 0o777)
        with open(os.path.join(temp, aside[0], 'app.jar'), 'rb') as f:
            self.assertEqual(f.read(), planted)


if __name__ == '__main__':
    unittest.main()
