"""Start-up sequence of the real console executable: exit statuses, the
messages it prints, the single-instance guard and the cleanup switch."""
import os
import shutil
import unittest

import tessaly_e2e as e2e

STANDIN = os.environ.get('TESSALY_STANDIN_JVM',
                         os.path.join(e2e.BUILD_DIR, 'tests', 'standin_jvm', 'jvm.dll'))

# The delivered configuration names no runtime that exists here: an
# ordinary launch ends in JVM creation, with -1 and message 1648 (in the
# windowed kind a message box, which fails at once without a display).
ORDINARY_END = -1
NO_RUNTIME = 'Unable to locate suitable Java Runtime Environment on this machine.\n'
NO_DISPLAY = {'DISPLAY': ''}
ALREADY_RUNNING = 'An instance of this program is already running.\n'
CLEANUP_SWITCH = '-kqremovetemporaryjarfiles'


class LaunchTestCase(e2e.TestCase):
    def assertOutcome(self, result, status, stdout='', stderr=None):
        if stderr is None:
            stderr = NO_RUNTIME if status == ORDINARY_END and not result.args[1].endswith('TessalyW.exe') else ''
        self.assertEqual((e2e.exit_status(result.returncode), result.stdout, result.stderr),
                         (status, stdout, stderr))


class StartupTest(LaunchTestCase):
    def test_delivered_configuration_reads_back_whole(self):
        values, result = self.probe(None, 'config')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(values['main_class'], 'org/orvilane/Main')
        self.assertEqual(values['jvm_options'], '-Xmx512m -Dfile.encoding=UTF-8')
        self.assertEqual(values['class_path'], '.;*.jar')
        self.assertEqual(values['priority_class'], '0x20')

    def test_ordinary_launch_of_each_kind_ends_where_the_jvm_would_start(self):
        cases = [
            ('console', []),
            ('console', ['one', 'two words', '-install']),
            ('windowed', []),
        ]
        for kind, args in cases:
            with self.subTest(kind=kind, args=args):
                exe = self.launcher(kind=kind)
                self.assertOutcome(self.run_exe(exe, args, extra_env=NO_DISPLAY), ORDINARY_END)

    def test_an_executable_path_beyond_260_characters_reports_current_exe(self):
        # The launcher's path area holds 260 characters: a longer path is an
        # error with the system's reason, and the launch ends with 0.
        deep = self.work
        while len(e2e.wine_path(deep)) < 270:
            deep = os.path.join(deep, 'd' * 40)
        exe = self.launcher(directory=deep)
        self.assertGreater(len(e2e.wine_path(exe)), 260)
        values, _ = self.probe(None, 'message', ['--last-error=122', 'info', ''])
        reason = e2e.unescape(values['system_text'])
        self.assertTrue(reason.endswith('\r\n'), reason)
        result = self.run_exe(exe, raw=True)
        self.assertEqual(e2e.exit_status(result.returncode), 0)
        self.assertEqual(result.stdout, b'')
        # Text mode turns each line feed into CR LF, the reason's own too.
        expected = 'Error accessing file/directory: CURRENT_EXE\n\nReason: %s\n' % reason
        self.assertEqual(result.stderr, expected.replace('\n', '\r\n').encode('cp1252'))


class SingleInstanceTest(LaunchTestCase):
    MAIN = 'com.example.Main'

    def single_instance_launcher(self, main_class=MAIN, allow='0', kind='console', name=None):
        cfg = self.configuration(main_class=main_class, allow_multiple_instances=allow)
        return self.launcher(cfg, kind=kind, name=name)

    def test_a_held_mutex_named_after_the_main_class_refuses_the_launch(self):
        cases = [
            # (mutex held by another process, allow_multiple_instances, refused)
            ('com/example/Main', '0', True),
            ('com.example.Main', '0', False),     # the name is the slash form
            ('com/example/main', '0', False),     # names are case-sensitive
            ('com/example/Other', '0', False),
            ('com/example/Main', '1', False),     # no mutex is looked at
            ('com/example/Main', '', False),      # an empty flag is set
        ]
        for held, allow, refused in cases:
            with self.subTest(held=held, allow=allow):
                exe = self.single_instance_launcher(allow=allow)
                with self.mutex_held(held):
                    result = self.run_exe(exe)
                if refused:
                    self.assertOutcome(result, 0, stderr=ALREADY_RUNNING)
                else:
                    self.assertOutcome(result, ORDINARY_END)

    def test_a_running_instance_blocks_its_own_application_only(self):
        first = self.single_instance_launcher(kind='probe')
        running = self.start_holding(first, ['launch', '0'])
        self.assertEqual(e2e.probe_values(self.output_so_far(running)[0]),
                         {'status': str(ORDINARY_END), 'instance_mutex': '1', 'main_class': 'com/example/Main',
                          'holding': '1'})
        cases = [
            ('same application', self.MAIN, True),
            ('another application', 'com.example.Other', False),
            ('a package of the same name', 'com.example.Main.Inner', False),
        ]
        for label, main_class, refused in cases:
            with self.subTest(label):
                exe = self.single_instance_launcher(main_class=main_class, name=label.replace(' ', '_') + '.exe')
                result = self.run_exe(exe)
                if refused:
                    self.assertOutcome(result, 0, stderr=ALREADY_RUNNING)
                else:
                    self.assertOutcome(result, ORDINARY_END)
        self.assertEqual(e2e.exit_status(self.release(running).returncode), ORDINARY_END)
        # Its end gives the name free again.
        self.assertOutcome(self.run_exe(self.single_instance_launcher(name='after.exe')), ORDINARY_END)

    def test_allowing_multiple_instances_takes_no_mutex(self):
        first = self.single_instance_launcher(allow='1', kind='probe')
        running = self.start_holding(first, ['launch', '0'])
        self.assertEqual(e2e.probe_values(self.output_so_far(running)[0])['instance_mutex'], '0')
        # A guarded launch of the same application finds no mutex to refuse on.
        self.assertOutcome(self.run_exe(self.single_instance_launcher()), ORDINARY_END)


class CleanupSwitchTest(LaunchTestCase):
    def test_only_the_exact_switch_with_one_argument_selects_the_cleanup_mode(self):
        # A launch that reads its configuration meets the held mutex and
        # reports 1600; the cleanup mode reads nothing and ends with 0.
        cfg = self.configuration(main_class='com.example.Cleanup', allow_multiple_instances='0')
        exe = self.launcher(cfg)
        cases = [
            ([CLEANUP_SWITCH, '1234'], True),
            ([CLEANUP_SWITCH, 'not a number'], True),
            ([CLEANUP_SWITCH, ''], True),
            ([CLEANUP_SWITCH], False),
            ([CLEANUP_SWITCH, '1234', 'more'], False),
            ([CLEANUP_SWITCH.upper(), '1234'], False),
            (['-KqRemoveTemporaryJarFiles', '1234'], False),
            ([CLEANUP_SWITCH + ' ', '1234'], False),
            ([CLEANUP_SWITCH[:-1], '1234'], False),
            (['1234', CLEANUP_SWITCH], False),
        ]
        with self.mutex_held('com/example/Cleanup'):
            for args, cleanup in cases:
                with self.subTest(args=args):
                    result = self.run_exe(exe, args)
                    self.assertEqual(e2e.exit_status(result.returncode), 0)
                    self.assertEqual(result.stdout, '')
                    self.assertEqual(result.stderr, '' if cleanup else ALREADY_RUNNING)

    def test_the_cleanup_mode_ends_with_0_in_either_kind(self):
        # Without a held mutex an ordinary launch runs on to its end (-1).
        for kind in ('console', 'windowed'):
            with self.subTest(kind=kind):
                exe = self.launcher(kind=kind)
                self.assertOutcome(self.run_exe(exe, [CLEANUP_SWITCH, '1234']), 0)
                self.assertOutcome(self.run_exe(exe, [CLEANUP_SWITCH], extra_env=NO_DISPLAY), ORDINARY_END)


class DriveRootTest(LaunchTestCase):
    def test_an_executable_in_a_drive_root_enters_the_root(self):
        # Drive M: is a folder of the test. Started from M:\sub, whose
        # directory is drive M's current one, "M:" alone would name M:\sub.
        root = os.path.join(self.work, 'drive')
        os.makedirs(os.path.join(root, 'sub'))
        link = os.path.join(os.environ['WINEPREFIX'], 'dosdevices', 'm:')
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(root, link)
        self.addCleanup(os.remove, link)
        cfg = self.configuration(jre_search_order='0', jvm_path_list=e2e.wine_path(STANDIN),
                                 main_class='tessaly.test.PrintProperties', restore_startup_directory='0')
        self.launcher(cfg, directory=root)
        result = e2e.wine(['cmd', '/c', 'cd /d M:\\sub && M:\\Tessaly.exe user.dir'], cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('user.dir=M:\\\n', result.stdout)


class EarlyWorkingDirectoryTest(LaunchTestCase):
    def test_relative_runtime_and_class_path_are_taken_from_the_working_directory(self):
        app = os.path.join(self.work, 'app')
        runtime = os.path.join(app, 'rt', 'bin', 'client', 'jvm.dll')
        os.makedirs(os.path.dirname(runtime))
        shutil.copyfile(STANDIN, runtime)
        os.makedirs(os.path.join(app, 'lib'))
        for name in ('a.jar', 'b.jar'):
            open(os.path.join(app, 'lib', name), 'w').close()
        cfg = self.configuration(early_working_directory='1', working_directory=e2e.wine_path(app),
                                 jre_search_order='0', jvm_path_list='rt/bin/client/jvm.dll',
                                 class_path='lib', main_class='tessaly.test.PrintProperties')
        exe = self.launcher(cfg, directory=os.path.join(self.work, 'bin'))
        result = self.run_exe(exe, ['user.dir', 'java.class.path'])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, 'user.dir=%s\njava.class.path=lib;lib\\a.jar;lib\\b.jar\n' % e2e.wine_path(app))

    def test_missing_working_directory(self):
        missing = os.path.join(self.work, 'missing')
        cfg = self.configuration(early_working_directory='1', working_directory=e2e.wine_path(missing),
                                 jre_search_order='0', jvm_path_list=e2e.wine_path(STANDIN))
        result = self.run_exe(self.launcher(cfg))
        self.assertEqual(e2e.exit_status(result.returncode), -1)
        self.assertTrue(result.stderr.startswith('Error accessing file/directory: %s\n\nReason: '
                                                 % e2e.wine_path(missing)), result.stderr)


if __name__ == '__main__':
    unittest.main()
