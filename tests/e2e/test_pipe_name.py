"""The output pipe's name under Wine: Java's streams are given a name of the
process id and a random part, so that another program that holds the name
of the process id alone (made while the JVM was being created) gets no
client and the capture goes on as ever; in a run of the probe's `run_main`
and in a service under Wine's service manager. The stand-in runtime holds
its creation until the other program has its pipe, and notes each name
that FileOutputStream opens. (Wine lets a second program create a held
pipe name even with the first-instance flag: that the launcher asks for
the first and only instance is seen natively.)"""
import os
import re

import service_support as ss
import tessaly_e2e as e2e

STANDIN = os.environ.get('TESSALY_STANDIN_JVM',
                         os.path.join(e2e.BUILD_DIR, 'tests', 'standin_jvm', 'jvm.dll'))


def setUpModule():
    ss.start()


def tearDownModule():
    ss.stop()


def old_name(pid):
    return '\\\\.\\pipe\\%s' % pid


def random_part(test, name, pid):
    """The random part of a pipe name of process `pid`."""
    match = re.match(r'^\\\\\.\\pipe\\%s-([0-9a-f]{32})$' % pid, name)
    test.assertTrue(match, 'not a name of process %s with a random part: %r' % (pid, name))
    return match.group(1)


def opened_names(path):
    with open(path, 'rb') as f:
        return e2e.decode(f.read()).splitlines()


def held_process(release, proc=None):
    """The process id that the stand-in writes when it holds its creation;
    empty when it never does. `proc`, the program that the test started to
    make it, is polled meanwhile: a start that Wine failed is made again
    only where the program is looked at."""
    marker = release + '.creating'

    def made():
        return os.path.exists(marker) and os.path.getsize(marker) > 0
    if not e2e.wait_for(lambda: made() or (proc is not None and proc.poll() is not None)) or not made():
        return ''
    with open(marker) as f:
        return f.read().strip()


class PipeNameTest(e2e.TestCase):
    def start_run(self, hold=None):
        """run_main in service mode with both streams captured; Java's
        opened names go to a file of the run's own."""
        cfg = e2e.configuration(main_class='tessaly.test.PrintArgs', stdout_mode='2', stderr_mode='2')
        exe = self.launcher(cfg, kind='probe')
        self._runs = getattr(self, '_runs', 0) + 1
        log = os.path.join(self.work, 'opened-%d.log' % self._runs)
        options = ['-o', '-Dstandin.open.log=' + e2e.wine_path(log)]
        if hold is not None:
            options += ['-o', '-Dstandin.create.hold=' + e2e.wine_path(hold)]
        proc = self.start_exe(exe, ['run_main', '-dll', e2e.wine_path(STANDIN)] + options
                              + ['-service', '-captured', 'x'])
        self.addCleanup(self.end_started, proc)
        proc.opened_log = log
        return proc

    def finish_run(self, proc):
        result = self.finish(proc, timeout=e2e.EVENT_LIMIT)
        values = e2e.probe_values(result.stdout)
        self.assertEqual(values.get('run'), '1', result.stdout + result.stderr)
        self.assertEqual(e2e.unescape(values.get('captured', '')), 'args=1\r\nx\r\n', result.stdout)
        names = opened_names(proc.opened_log)
        # Both streams share one stream on the pipe.
        self.assertEqual(len(names), 1, names)
        return names[0]

    def test_a_pipe_of_the_old_name_held_by_another_program_changes_nothing(self):
        release = os.path.join(self.work, 'create')
        proc = self.start_run(hold=release)
        pid = held_process(release, proc)
        self.assertTrue(pid, self.output_so_far(proc))
        other = self.start_holding(e2e.EXECUTABLES['probe'], ['squat_pipe', old_name(pid)])
        self.assertIn('created=1', self.output_so_far(other)[0])
        open(release, 'w').close()
        name = self.finish_run(proc)
        random_part(self, name, pid)
        values = e2e.probe_values(self.release(other).stdout)
        self.assertEqual((values.get('clients'), values.get('read')), ('0', ''))

    def test_each_run_gives_java_a_name_of_its_own(self):
        parts = []
        for _ in range(2):
            proc = self.start_run()
            name = self.finish_run(proc)
            pid = re.match(r'^\\\\\.\\pipe\\(\d+)-', name)
            self.assertTrue(pid, name)
            parts.append(random_part(self, name, pid.group(1)))
        self.assertNotEqual(parts[0], parts[1])


    def test_only_the_launchers_account_may_open_the_pipe(self):
        # Read back by its handle: one entry, all access for the token's user.
        result = self.run_exe(e2e.EXECUTABLES['probe'], ['pipe_security'])
        values = e2e.probe_values(result.stdout)
        self.assertEqual((result.returncode, values.get('error')), (0, None), result)
        self.assertEqual(values['aces'], '0;0;1f01ff;' + values['token_user'])
        self.assertEqual(values['protected'], '1')


class ServicePipeNameTest(ss.ServiceTestCase):
    def test_a_pipe_of_the_old_name_held_while_the_jvm_is_created_changes_nothing(self):
        name = 'TessalyPipeName'
        release = os.path.join(self.work, 'create')
        log = os.path.join(self.work, 'opened.log')
        other_release = os.path.join(self.work, 'other')
        # The application throws: the error event shows what was captured.
        cfg = self.service_configuration(
            name, main_class='tessaly.test.Throw', stdout_mode='2', stderr_mode='2',
            jvm_options='-Dstandin.create.hold=%s -Dstandin.open.log=%s' % (e2e.wine_path(release),
                                                                            e2e.wine_path(log)))
        exe = self.service_exe(cfg)
        result = self.install(exe, remove_as=name)
        self.assertEqual(result.stdout, 'Service installed: %s\n' % name, result.stderr)
        started = self.start_service(name)
        pid = held_process(release)
        self.assertEqual(pid, started['pid'])

        other = ss.Started(['squat_pipe', old_name(pid), e2e.wine_path(other_release)])
        self.addCleanup(lambda: other.proc.poll() is None and (other.proc.kill(), other.proc.wait()))
        self.assertTrue(e2e.wait_for(lambda: 'holding' in other.values() or other.proc.poll() is not None))
        self.assertEqual(other.values().get('created'), '1', other.values())
        open(release, 'w').close()

        # main's failure ends the process, as when the main class is missing.
        values, _ = ss.probe('process_exit', pid, 60000)
        self.assertEqual(values.get('ended'), '1', values)
        heading = 'Error invoking method: main(java/lang/String[])\n\nDetails:\n'
        self.assertTrue(e2e.wait_for(lambda: [t for _, _, t in self.events() if t and t.startswith(heading)]),
                        self.events())
        details = [t for _, _, t in self.events() if t and t.startswith(heading)][0]
        self.assertIn('java.lang.IllegalStateException: test exception', details)

        open(other_release, 'w').close()
        values = other.finish()
        self.assertEqual((values.get('clients'), values.get('read')), ('0', ''))
        names = opened_names(log)
        self.assertEqual(len(names), 1, names)
        random_part(self, names[0], pid)


if __name__ == '__main__':
    import unittest
    unittest.main()
