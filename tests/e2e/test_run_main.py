"""Running the main class under Wine against the stand-in runtime, through
the probe's `run_main` command: the argument array, the reports of a main
class that is missing or throws, the stop call on an attached thread and
the stop through System.exit."""
import os

import tessaly_e2e as e2e

STANDIN = os.environ.get('TESSALY_STANDIN_JVM',
                         os.path.join(e2e.BUILD_DIR, 'tests', 'standin_jvm', 'jvm.dll'))


class RunMainTest(e2e.TestCase):
    def run_main(self, cfg, *args, timeout=60):
        exe = self.launcher(cfg, kind='probe')
        result = self.run_exe(exe, ['run_main', '-dll', e2e.wine_path(STANDIN)] + list(args), timeout=timeout)
        return result, result.stdout.splitlines()

    def printed_args(self, lines):
        start = next(i for i, line in enumerate(lines) if line.startswith('args='))
        count = int(lines[start][len('args='):])
        return lines[start + 1:start + 1 + count]

    def test_static_items_then_given_ones_or_the_application_arguments(self):
        cases = [
            # static, application, command line, what main receives
            ('', '', [], []),
            ('one two', 'ignored', ['cmd'], ['one', 'two', 'cmd']),
            ('', 'a "b c"', [], ['a', 'b c']),
            ('s', 'ignored entirely', ['x y', ''], ['s', 'x y', '']),
            ('', '', ['x\u00e9y'], ['x\u00e9y']),
        ]
        for static, app, given, expected in cases:
            with self.subTest(static=static, app=app, given=given):
                cfg = e2e.configuration(main_class='tessaly.test.PrintArgs', static_arguments=static,
                                        app_arguments=app)
                result, lines = self.run_main(cfg, *given)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(self.printed_args(lines), expected)
                self.assertIn('run=1', lines)
                self.assertIn('destroy=0', lines)

    def test_main_that_throws_prints_its_trace_then_reports(self):
        result, lines = self.run_main(e2e.configuration(main_class='tessaly.test.Throw'), 'boom')
        self.assertIn('run=0', lines)
        trace = result.stderr.find('java.lang.IllegalStateException: boom')
        message = result.stderr.find('Error invoking method: main(java/lang/String[])\n')
        self.assertGreaterEqual(trace, 0, result.stderr)
        self.assertGreater(message, trace, result.stderr)
        self.assertIn('vfprintf=Exception in thread "main" ', lines)

    def test_missing_main_class_is_reported_with_its_name(self):
        result, lines = self.run_main(e2e.configuration(main_class='no.such.Main'))
        self.assertIn('run=0', lines)
        self.assertIn('Error locating class: no/such/Main\n', result.stderr)
        self.assertIn('java.lang.NoClassDefFoundError: no/such/Main', result.stderr)

    def test_stop_call_on_an_attached_thread(self):
        # The thread's name counts only with a JNI version the runtime knows.
        cases = [('0x00010005', 'stop now', 'app', 'Thread-0', 'stop now'),
                 ('0x00010002', 'stop now', 'app', 'Kestrin stopper thread', 'stop now'),
                 # No stop arguments: the application's take their place.
                 ('0x00010005', '', 'app words', 'Thread-0', 'app words')]
        for version, stop_args, app, name, received in cases:
            with self.subTest(version=version, stop_args=stop_args):
                cfg = e2e.configuration(main_class='tessaly.test.WaitForStop', min_java_version=version,
                                        app_arguments=app)
                result, lines = self.run_main(cfg, '-stop', stop_args, 'first', timeout=30)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn('stop call in thread %s args=%s' % (name, received), lines)
                self.assertLess(lines.index('waiting for stop'), lines.index('stopped'))
                self.assertIn('stop_run=1', lines)
                self.assertIn('run=1', lines)
                # The stopper detached: the runtime did not wait for it.
                self.assertIn('destroy=0', lines)

    def test_stop_through_system_exit(self):
        cfg = e2e.configuration(main_class='tessaly.test.WaitForStop')
        result, lines = self.run_main(cfg, '-exit-stop', timeout=30)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn('waiting for stop', lines)
        self.assertEqual(lines[-1], 'exit_hook=0')
        self.assertNotIn('run=1', lines)


if __name__ == '__main__':
    import unittest
    unittest.main()
