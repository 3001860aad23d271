"""Java's output streams and the launcher's system properties under Wine,
against the stand-in runtime through the probe's `run_main` command: files
of mode 1 (one stream for one name, missing directories made at
backslashes), the capture pipe of the windowed kind whose contents a fatal
error shows as details, and the properties."""
import os

import embedded_support
import tessaly_e2e as e2e

STANDIN = os.environ.get('TESSALY_STANDIN_JVM',
                         os.path.join(e2e.BUILD_DIR, 'tests', 'standin_jvm', 'jvm.dll'))


class JavaStreamsTest(e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.start_dir = os.path.join(self.work, 'start')
        os.makedirs(self.start_dir)

    def args(self, *args):
        return ['run_main', '-dll', e2e.wine_path(STANDIN)] + list(args)

    def run_main(self, cfg, *args):
        """Runs the probe from the start directory (the delivered flags make
        it current again for the application)."""
        self.exe = self.launcher(cfg, kind='probe')
        result = self.run_exe(self.exe, self.args(*args), cwd=self.start_dir)
        return result, result.stdout.splitlines()

    def read(self, *parts):
        with open(os.path.join(self.start_dir, *parts), 'rb') as f:
            return f.read()

    def test_equal_file_names_share_one_stream(self):
        os.makedirs(os.path.join(self.start_dir, 'logs'))
        with open(os.path.join(self.start_dir, 'logs', 'both.log'), 'w') as f:
            f.write('old contents that must go, all of them\n')
        cfg = e2e.configuration(main_class='tessaly.test.PrintBoth', stdout_mode='1', stderr_mode='1',
                                stdout_file='logs\\new\\deeper\\both.log', stderr_file='logs\\new\\deeper\\both.log')
        result, lines = self.run_main(cfg, 'a', 'b')
        self.assertIn('run=1', lines, result.stderr)
        # Two streams on one file would each write from its start.
        self.assertEqual(self.read('logs', 'new', 'deeper', 'both.log'), b'out:a\r\nerr:a\r\nout:b\r\nerr:b\r\n')
        self.assertNotIn('out:a', result.stdout)

    def test_different_names_get_their_own_files(self):
        with open(os.path.join(self.start_dir, 'out.log'), 'w') as f:
            f.write('old contents that must go\n')
        cfg = e2e.configuration(main_class='tessaly.test.PrintBoth', stdout_mode='1', stderr_mode='1',
                                stdout_file='out.log', stderr_file='%TESSALY_TEST_LOGS%\\err.log')
        logs = os.path.join(self.work, 'from-variable')
        self.exe = self.launcher(cfg, kind='probe')
        result = self.run_exe(self.exe, self.args('x'), cwd=self.start_dir,
                              extra_env={'TESSALY_TEST_LOGS': e2e.wine_path(logs)})
        self.assertIn('run=1', result.stdout.splitlines(), result.stderr)
        self.assertEqual(self.read('out.log'), b'out:x\r\n')
        with open(os.path.join(logs, 'err.log'), 'rb') as f:
            self.assertEqual(f.read(), b'err:x\r\n')

    def test_forward_slashes_make_no_directory_and_the_launch_ends(self):
        cfg = e2e.configuration(main_class='tessaly.test.PrintBoth', stdout_mode='1', stdout_file='fw/deeper/out.log')
        result, lines = self.run_main(cfg, 'x')
        self.assertIn('run=0', lines)
        self.assertIn('java.io.FileNotFoundException: fw/deeper/out.log', result.stderr)
        self.assertTrue(result.stderr.endswith('Error instantiating object: java/io/FileOutputStream\n'), result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.start_dir, 'fw')))
        self.assertNotIn('out:x', result.stdout)

    def test_empty_file_name_fails_like_an_unopenable_file(self):
        cfg = e2e.configuration(main_class='tessaly.test.PrintBoth', stdout_mode='1', stdout_file='%TESSALY_UNSET%')
        result, lines = self.run_main(cfg, 'x')
        self.assertIn('run=0', lines)
        self.assertIn('Error instantiating object: java/io/FileOutputStream\n', result.stderr)

    def test_console_kind_does_not_capture(self):
        cfg = e2e.configuration(main_class='tessaly.test.PrintBoth', stdout_mode='2', stderr_mode='2')
        result, lines = self.run_main(cfg, 'x')
        self.assertIn('run=1', lines)
        self.assertIn('out:x', lines)
        self.assertIn('err:x', result.stderr)

    PROPERTIES = ['user.dir', 'kestrin.exe.path', 'kestrin.csidl.appdata', 'kestrin.csidl.local.appdata',
                  'kestrin.csidl.personal', 'kestrin.extract.path', 'kestrin.service.name',
                  'kestrin.service.description', 'kestrin.service.starttype']

    def properties(self, cfg, *flags):
        result, lines = self.run_main(cfg, *flags, *self.PROPERTIES)
        self.assertIn('run=1', lines, result.stdout + result.stderr)
        values = e2e.probe_values(result.stdout)
        return values, {name: values[name] for name in self.PROPERTIES}

    def test_properties_of_an_ordinary_launch(self):
        cfg = embedded_support.configuration(files=[('data.txt', embedded_support.T2020, b'x')],
                                             main_class='tessaly.test.PrintProperties')
        embedded_support.clear_temporary_folder(self, embedded_support.temporary_folder(cfg=cfg)[1])
        values, props = self.properties(cfg)
        self.assertEqual(props['user.dir'], e2e.wine_path(self.start_dir))
        self.assertEqual(props['kestrin.exe.path'], e2e.wine_path(self.exe))
        for name, tail in [('appdata', '\\AppData\\Roaming'), ('local.appdata', '\\AppData\\Local'),
                           ('personal', '\\Documents')]:
            value = props['kestrin.csidl.' + name]
            self.assertTrue(value.startswith('C:\\users\\') and value.endswith(tail), (name, value))
        self.assertIn('extract_directory', values)
        self.assertEqual(props['kestrin.extract.path'], values['extract_directory'])
        for name in ['kestrin.service.name', 'kestrin.service.description', 'kestrin.service.starttype']:
            self.assertEqual(props[name], 'null')

    def test_service_properties_only_in_service_mode(self):
        for manual, start_type in [('1', '0'), ('0', '1')]:
            with self.subTest(manual=manual):
                cfg = e2e.configuration(main_class='tessaly.test.PrintProperties', service_name='TessalyRunSvc',
                                        service_description='Runs \u00e9 things', service_manual_start=manual)
                _, props = self.properties(cfg, '-service')
                self.assertEqual(props['kestrin.service.name'], 'TessalyRunSvc')
                self.assertEqual(props['kestrin.service.description'], 'Runs \u00e9 things')
                self.assertEqual(props['kestrin.service.starttype'], start_type)


class CaptureTest(e2e.TestCase):
    def test_windowed_kind_captures_through_the_pipe(self):
        cfg = e2e.configuration(main_class='tessaly.test.PrintBoth', stdout_mode='2', stderr_mode='2')
        exe = self.launcher(cfg, kind='probe')
        result = self.run_exe(exe, ['run_main', '-dll', e2e.wine_path(STANDIN), '-kind', '1', 'x'])
        lines = result.stdout.splitlines()
        self.assertIn('run=1', lines, result.stderr)
        self.assertNotIn('out:x', result.stdout + result.stderr)
        self.assertNotIn('err:x', result.stdout + result.stderr)

    def test_fatal_error_shows_the_captured_trace_as_details(self):
        cfg = e2e.configuration(main_class='tessaly.test.Throw', stdout_mode='2', stderr_mode='2')
        exe = self.launcher(cfg, kind='probe')
        proc = self.start_exe(exe, ['run_main', '-dll', e2e.wine_path(STANDIN), '-kind', '1', 'boom'])
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        windows = e2e.wait_for(lambda: e2e.windows('Error', proc) or proc.poll() is not None, e2e.EVENT_LIMIT)
        self.assertTrue(windows and windows is not True, 'no error window: %s' % (self.output_so_far(proc),))
        dialog = windows[0]
        # The message itself is painted, not a control's text: the details
        # edit control is what shows the fatal error's kind of report.
        details = [c['text'] for c in dialog['children'] if c['id'] == 1002 and c['cls'] == 'Edit']
        self.assertEqual(len(details), 1, dialog)
        self.assertTrue(details[0].startswith('java.lang.IllegalStateException: boom\r\n\tat '), details[0])
        x_windows = e2e.wait_for_x_window('Error', proc=proc)
        self.assertTrue(x_windows)
        e2e.press(x_windows[0], 'Escape')
        result = self.finish(proc, timeout=e2e.EVENT_LIMIT)
        self.assertIn('run=0', result.stdout.splitlines())

    def test_no_pipe_no_capture_and_a_plain_error(self):
        cfg = e2e.configuration(main_class='tessaly.test.Throw', stdout_mode='2', stderr_mode='2')
        exe = self.launcher(cfg, kind='probe')
        proc = self.start_exe(exe, ['run_main', '-dll', e2e.wine_path(STANDIN), '-kind', '1', '-occupy-pipe', 'boom'])
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        windows = e2e.wait_for(lambda: e2e.windows("Error", proc) or proc.poll() is not None, e2e.EVENT_LIMIT)
        self.assertTrue(windows and windows is not True, 'no error window: %s' % (self.output_so_far(proc),))
        texts = [c['text'] for c in windows[0]['children'] if c['cls'] == 'Static' and c['text']]
        self.assertEqual(texts, ['Error invoking method: main(java/lang/String[])'])
        self.assertEqual([c for c in windows[0]['children'] if c['id'] == 1002], [])
        x_windows = e2e.wait_for_x_window('Error', proc=proc)
        self.assertTrue(x_windows)
        e2e.press(x_windows[0], 'Return')
        result = self.finish(proc, timeout=e2e.EVENT_LIMIT)
        values = e2e.probe_values(result.stdout)
        self.assertEqual((values.get('occupied'), values.get('run'), values.get('modes')), ('1', '0', '0,0'))
        # Not captured: the trace went to the standard error as it was.
        self.assertIn('java.lang.IllegalStateException: boom', result.stderr)

    def test_other_threads_printing_do_not_push_out_the_trace(self):
        # Two threads print a line every 10 ms while main throws: every run's
        # details hold the trace.
        cfg = e2e.configuration(main_class='tessaly.test.ThrowWhilePrinting', stdout_mode='2', stderr_mode='2')
        exe = self.launcher(cfg, kind='probe')
        for run in range(8):
            with self.subTest(run=run):
                proc = self.start_exe(exe, ['run_main', '-dll', e2e.wine_path(STANDIN), '-kind', '1', 'boom'])
                self.addCleanup(lambda p=proc: p.poll() is None and (p.kill(), p.wait()))
                windows = e2e.wait_for(lambda: e2e.windows("Error", proc) or proc.poll() is not None, e2e.EVENT_LIMIT)
                self.assertTrue(windows and windows is not True, 'no error window: %s' % (self.output_so_far(proc),))
                details = [c['text'] for c in windows[0]['children'] if c['id'] == 1002 and c['cls'] == 'Edit']
                self.assertEqual(len(details), 1, windows[0])
                self.assertIn('java.lang.IllegalStateException: boom\r\n\tat tessaly.test.Throw.main', details[0])
                x_windows = e2e.wait_for_x_window('Error', proc=proc)
                self.assertTrue(x_windows)
                e2e.press(x_windows[0], 'Escape')
                # The printers end when the closed pipe refuses their lines.
                result = self.finish(proc, timeout=e2e.EVENT_LIMIT)
                self.assertIn('run=0', result.stdout.splitlines())
                self.assertTrue(e2e.wait_for(lambda: not e2e.windows("Error", proc), e2e.EVENT_LIMIT))


if __name__ == '__main__':
    import unittest
    unittest.main()
