"""The console that set_up_console gives each launch kind and mode, through
the probe's `console` command (which first leaves the console it was started
with): a visible console with the streams reopened on it, the hidden console
of Windows 9x titled "kqc<pid>", and the message hook."""
import unittest

import tessaly_e2e as e2e

ERROR_HOOK_NEEDS_HMOD = '1428'
PROBE_9X = 'probe9x.exe'


class ConsoleSetupTest(e2e.TestCase):
    def console(self, *options, name=None):
        exe = self.launcher(kind='probe', name=name)
        result = self.run_exe(exe, ['console'] + list(options))
        self.assertEqual(result.returncode, 0, result.stderr)
        return e2e.probe_values(result.stdout), result

    def windows_9x(self):
        e2e.reg_import('REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\%s]\n"Version"="win98"\n'
                       % PROBE_9X)
        self.addCleanup(e2e.reg_delete, 'HKCU\\Software\\Wine\\AppDefaults\\%s' % PROBE_9X)

    def assertConsoleWithStreams(self, values, visible):
        self.assertEqual(values['result'], '1')
        self.assertEqual(values['console'], '1')
        self.assertEqual(values['visible'], visible)
        for stream in ('stdin_console', 'stdout_console', 'stderr_console'):
            self.assertEqual(values[stream], '1', stream)
        # What the C library's stdout writes lands on that console's screen.
        self.assertEqual(values['echo'], '1')

    def assertNoConsole(self, values, result):
        self.assertEqual(values['result'], '1')
        self.assertEqual((values['console'], values['stdout_console']), ('0', '0'))
        self.assertIn('tessaly-console-echo', result.stdout)

    def assertHookAttempted(self, values):
        # Installed, or refused the way a hook for every thread without a
        # module handle is refused on the NT family (Wine does so in 9x mode
        # too): either way set-up does not fail over it.
        if values['hook'] == '0':
            self.assertEqual(values['hook_error'], ERROR_HOOK_NEEDS_HMOD)

    def test_nt_platform(self):
        values, _ = self.console('--show')
        self.assertEqual(values['windows_9x'], '0')
        self.assertConsoleWithStreams(values, visible='1')
        self.assertEqual(values['hook'], '0')
        self.assertNotEqual(values['hook_error'], ERROR_HOOK_NEEDS_HMOD)

        cases = [
            ['--stdout=1', '--show'],   # an output mode set: nothing
            ['--stderr=2', '--show'],
            [],                         # no console asked for
            ['--service'],              # windowed service on NT: nothing
            ['--kind=0'],               # console kind outside service mode
        ]
        for options in cases:
            with self.subTest(options=options):
                values, result = self.console(*options)
                self.assertNoConsole(values, result)
                self.assertEqual(values['hook'], '0')

        # The console kind in service mode gets a console of its own.
        values, _ = self.console('--kind=0', '--service')
        self.assertConsoleWithStreams(values, visible='1')

    def test_windows_9x_hidden_console(self):
        self.windows_9x()
        for options in (['--stdout=1'], ['--stderr=2', '--show'], ['--service']):
            with self.subTest(options=options):
                values, result = self.console(*options, name=PROBE_9X)
                self.assertEqual(values['windows_9x'], '1')
                self.assertConsoleWithStreams(values, visible='0')
                self.assertEqual(values['title'], 'kqc' + values['pid'])
                self.assertHookAttempted(values)
                # Nothing reached the probe's own output through the streams.
                self.assertNotIn('tessaly-console-echo', result.stdout)

    def test_windows_9x_without_output_modes(self):
        self.windows_9x()
        values, result = self.console(name=PROBE_9X)
        self.assertEqual(values['windows_9x'], '1')
        self.assertNoConsole(values, result)
        self.assertHookAttempted(values)
        # Asked for by the INI file: the visible console, then the hook.
        values, _ = self.console('--show', name=PROBE_9X)
        self.assertConsoleWithStreams(values, visible='1')
        self.assertNotEqual(values['title'], 'kqc' + values['pid'])
        self.assertHookAttempted(values)

    def test_message_hook_frees_the_console_on_a_removed_quit(self):
        self.windows_9x()
        values, _ = self.console('--stdout=1', '--quit', name=PROBE_9X)
        self.assertEqual(values['console'], '1')
        self.assertEqual(values['console_after_peek'], '1')
        self.assertEqual(values['console_after_remove'], '0')


if __name__ == '__main__':
    unittest.main()
