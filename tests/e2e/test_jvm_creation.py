"""JVM creation and teardown and the JVM's hooks under Wine, with the
stand-in runtime: through the probe's `jvm_host` command (the launcher's
own create_java_vm and destroy_java_vm) and through the real executables."""
import os
import shutil
import unittest

import tessaly_e2e as e2e

STANDIN = os.environ.get('TESSALY_STANDIN_JVM',
                         os.path.join(e2e.BUILD_DIR, 'tests', 'standin_jvm', 'jvm.dll'))
HALF_JVM = os.path.join(os.path.dirname(STANDIN), 'half_jvm.dll')
# The stand-in importing standin_part.dll, which lies in the runtime's bin
# directory, one level above jvm.dll.
WITH_PART = os.path.join(os.path.dirname(STANDIN), 'with_part', 'jvm.dll')
PART = os.path.join(os.path.dirname(STANDIN), 'standin_part.dll')
HAS_RUN_MAIN = os.path.exists(os.path.join(e2e.SOURCE_DIR, 'launcher', 'run_main.cpp'))


class JvmCreationTest(e2e.TestCase):
    def runtime_config(self, path=None, **items):
        items.setdefault('jre_search_order', '0')
        items.setdefault('jvm_path_list', e2e.wine_path(path or STANDIN))
        return self.configuration(**items)

    def host(self, cfg, *args):
        values, result = self.probe(cfg, 'jvm_host', list(args))
        return values, result

    def next_error_window(self, proc):
        def found():
            windows = e2e.windows('Error', proc)
            return windows if windows or proc.poll() is not None else None
        windows = e2e.wait_for(found, e2e.EVENT_LIMIT)
        self.assertTrue(windows, 'no window captioned Error (status %s): %s'
                        % (proc.poll(), self.output_so_far(proc)))
        return windows[0]

    def close(self, proc, window, key):
        x_windows = e2e.wait_for_x_window('Error', proc=proc)
        self.assertTrue(x_windows)
        e2e.press(x_windows[0], key)
        self.assertTrue(e2e.wait_for(lambda: window['hwnd'] not in [w['hwnd'] for w in e2e.windows('Error', proc)], e2e.EVENT_LIMIT))

    def test_failures_before_creation(self):
        not_a_dll = os.path.join(self.work, 'bin', 'client', 'jvm.dll')
        os.makedirs(os.path.dirname(not_a_dll))
        with open(not_a_dll, 'wb') as f:
            f.write(b'MZ but nothing more')
        missing = os.path.join(self.work, 'none', 'jvm.dll')
        # A failed load leaves the runtime's bin directory current (nothing
        # is undone: the launch ends); the other failures come before or
        # after the directory change.
        cases = [
            (missing, 'Unable to locate suitable Java Runtime Environment on this machine.', self.work),
            (not_a_dll, 'Unable to load JVM: %s' % e2e.wine_path(not_a_dll), os.path.join(self.work, 'bin')),
            (HALF_JVM, 'Unable to locate JNI interfaces in %s' % e2e.wine_path(HALF_JVM), self.work),
        ]
        for path, message, directory in cases:
            with self.subTest(path=path):
                values, result = self.host(self.runtime_config(path))
                self.assertEqual(values['created'], '0')
                self.assertEqual(result.stderr, message + '\n')
                self.assertEqual(values['windows_9x'], '0')
                self.assertEqual(values['cwd_before'], e2e.wine_path(self.work))
                self.assertEqual(values['cwd_after'], e2e.wine_path(directory))
        # Only a found runtime replaces the list.
        values, _ = self.host(self.runtime_config(missing))
        self.assertEqual(values['jvm_path_list'], e2e.wine_path(missing))

    def test_options_as_the_runtime_sees_them(self):
        names = ['standin.vm.option.%d' % i for i in range(7)] + ['standin.vm.version', 'user.dir']
        cfg = self.runtime_config(jvm_options='-Xmx64m "-Dtwo words=x"', class_path='lib')
        for kind, hooks in [('0', []), ('1', ['vfprintf', 'abort', 'exit'])]:
            with self.subTest(kind=kind):
                values, result = self.host(cfg, '--kind=' + kind, 'tessaly/test/PrintProperties', *names)
                self.assertEqual((values['created'], values['main_ok'], values['destroyed']), ('1', '1', '1'),
                                 result.stderr)
                # The hooks first, so that they see every option after them.
                options = [values[n] for n in names[:7]]
                self.assertEqual(options[:len(hooks)], hooks)
                words = options[len(hooks):]
                self.assertEqual(words[:3], ['-Xmx64m', '-Dtwo words=x', '-Djava.class.path=lib'])
                self.assertEqual(words[3:], ['null'] * (4 - len(hooks)))
                self.assertEqual(values['standin.vm.version'], '0x00010002')
                self.assertEqual(values['jvm_path_list'], e2e.wine_path(STANDIN))
                # Back in the directory of before once the runtime is loaded.
                self.assertEqual(values['cwd_after'], values['cwd_before'])
                self.assertEqual(values['user.dir'], values['cwd_before'])

    def test_relative_runtime_path(self):
        runtime = os.path.join(self.work, 'rt', 'bin', 'client', 'jvm.dll')
        os.makedirs(os.path.dirname(runtime))
        shutil.copyfile(STANDIN, runtime)
        cfg = self.configuration(jre_search_order='0', jvm_path_list='rt/bin/client/jvm.dll')
        values, result = self.host(cfg, 'tessaly/test/PrintArgs', 'x')
        self.assertEqual(values['created'], '1', result.stderr)
        self.assertEqual(values['jvm_path_list'], 'rt/bin/client/jvm.dll')
        self.assertEqual(values['cwd_after'], values['cwd_before'])

    def test_runtime_finds_its_own_dlls_from_its_bin_directory(self):
        bin_dir = os.path.join(self.work, 'rt', 'bin')
        runtime = os.path.join(bin_dir, 'client', 'jvm.dll')
        os.makedirs(os.path.dirname(runtime))
        shutil.copyfile(WITH_PART, runtime)
        shutil.copyfile(PART, os.path.join(bin_dir, 'standin_part.dll'))
        for path in [e2e.wine_path(runtime), 'rt/bin/client/jvm.dll']:
            with self.subTest(path=path):
                cfg = self.configuration(jre_search_order='0', jvm_path_list=path)
                values, result = self.host(cfg, 'tessaly/test/PrintArgs', 'x')
                self.assertEqual((values['created'], values.get('main_ok')), ('1', '1'), result.stderr)
                # Afterwards: the directory of before, and the default DLL
                # search order again.
                self.assertEqual(values['cwd_after'], values['cwd_before'])
                self.assertEqual(values['dll_directory_after'], '')

        # Without its part this runtime does not load at all.
        os.remove(os.path.join(bin_dir, 'standin_part.dll'))
        values, result = self.host(self.runtime_config(runtime))
        self.assertEqual(values['created'], '0')
        self.assertEqual(result.stderr, 'Unable to load JVM: %s\n' % e2e.wine_path(runtime))

    def test_unknown_option_fails_creation(self):
        values, result = self.host(self.runtime_config(jvm_options='-Xfoo'))
        self.assertEqual(values['created'], '0')
        self.assertEqual(result.stderr, 'Unrecognized option: -Xfoo\nUnable to create JVM instance using %s\n'
                         % e2e.wine_path(STANDIN))

    def test_unknown_option_in_the_windowed_kind(self):
        # The hooks come before the option words, so the runtime's complaint
        # about a mistyped word is captured and shown as the details.
        exe = self.launcher(self.runtime_config(jvm_options='-Xfoo', stderr_mode='2'), kind='windowed')
        proc = self.start_exe(exe)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        window = self.next_error_window(proc)
        edits = [c['text'] for c in window['children'] if c['id'] == 1002 and c['cls'] == 'Edit']
        self.assertEqual(edits, ['Unrecognized option: -Xfoo\r\n'])
        self.close(proc, window, 'Return')
        result = self.finish(proc, timeout=e2e.EVENT_LIMIT)
        self.assertEqual(e2e.exit_status(result.returncode), -1)
        self.assertNotIn('Unrecognized option: -Xfoo', result.stderr)

    def test_abort_hook_reports_the_runtime_text_as_details(self):
        exe = self.launcher(self.runtime_config(jvm_options='-Xmx1k', stderr_mode='2'), kind='windowed')
        proc = self.start_exe(exe)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        window = self.next_error_window(proc)
        edits = [c['text'] for c in window['children'] if c['id'] == 1002 and c['cls'] == 'Edit']
        self.assertEqual(edits, ['Error occurred during initialization of VM\r\nToo small maximum heap\r\n'])
        self.close(proc, window, 'Escape')
        result = self.finish(proc, timeout=e2e.EVENT_LIMIT)
        # Ended through abort, not through a return or the exit hook.
        self.assertNotIn(e2e.exit_status(result.returncode), (0, -1))

    def test_exit_hook_ends_with_the_application_status(self):
        cfg = self.runtime_config()
        for kind, status in [('1', 3), ('0', 5)]:
            with self.subTest(kind=kind):
                values, result = self.host(cfg, '--kind=' + kind, '--mutex=tessaly-jvm-test',
                                           'tessaly/test/Exit', str(status))
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(values['created'], '1')
                self.assertNotIn('destroyed', values)

    def test_destroy_waits_for_non_daemon_threads(self):
        values, result = self.host(self.runtime_config(), 'tessaly/test/Linger', '500')
        lines = result.stdout.splitlines()
        self.assertLess(lines.index('linger thread done'), lines.index('destroyed=1'))

    @unittest.skipUnless(HAS_RUN_MAIN, 'running the main class is not part of this build yet')
    def test_launcher_runs_the_main_class(self):
        exe = self.launcher(self.runtime_config(main_class='tessaly.test.PrintArgs'))
        result = self.run_exe(exe, ['one', 'two words'])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('args=2\none\ntwo words\n', result.stdout)

    @unittest.skipUnless(HAS_RUN_MAIN, 'running the main class is not part of this build yet')
    def test_launcher_exit_status_through_the_exit_hook(self):
        exe = self.launcher(self.runtime_config(main_class='tessaly.test.Exit', allow_multiple_instances='0'),
                            kind='windowed')
        for args in (['3'], ['3', 'thread']):
            with self.subTest(args=args):
                result = self.run_exe(exe, args)
                self.assertEqual(result.returncode, 3, result.stderr)

    def test_launcher_without_runtime_returns_minus_one(self):
        exe = self.launcher(self.runtime_config(os.path.join(self.work, 'none.dll')))
        result = self.run_exe(exe)
        self.assertEqual(e2e.exit_status(result.returncode), -1)
        self.assertEqual(result.stderr, 'Unable to locate suitable Java Runtime Environment on this machine.\n')


if __name__ == '__main__':
    unittest.main()
