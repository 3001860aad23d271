"""Message routing of the console kind and of service mode, through the
probe's `message` command (the launcher's own report operations) and the
real executable."""
import unittest

import tessaly_e2e as e2e

ERROR_FILE_NOT_FOUND = 2
ERROR_ACCESS_DENIED = 5
NO_SYSTEM_TEXT = 0x2000ABCD     # a customer code: the system has no text for it


class ConsoleMessagesTest(e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.exe = self.launcher(kind='probe')

    def report(self, *args, extra_env=None):
        result = self.run_exe(self.exe, ['message'] + list(args), raw=True, extra_env=extra_env)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def system_text(self, code):
        result = self.report('--last-error=%d' % code, 'info', '')
        return e2e.unescape(e2e.probe_values(e2e.decode(result.stdout))['system_text'])

    def assertStreams(self, result, stdout='', stderr=''):
        """The streams as the C library's text mode writes them: every line
        feed of the text becomes CR LF."""
        def crlf(text):
            return text.replace('\n', '\r\n').encode('cp1252')
        self.assertEqual((result.stdout, result.stderr), (crlf(stdout), crlf(stderr)))

    def test_information_goes_to_stdout_and_errors_to_stderr(self):
        percent = 'C:\\100% sure\\%s %d %n %%'
        cases = [
            (['info', 'Ready.'], 'Ready.\n', ''),
            (['error', 'Broken.'], '', 'Broken.\n'),
            (['info', ''], '\n', ''),
            (['info', 'two\nlines'], 'two\nlines\n', ''),
            (['info', percent], percent + '\n', ''),
            (['error', percent], '', percent + '\n'),
            (['numbered_info', '1920'], 'This program can only be run as a service.\n', ''),
            (['numbered_error', '1600'], '', 'An instance of this program is already running.\n'),
            (['numbered_error', '1728', 'org/example/Main'], '', 'Error locating class: org/example/Main\n'),
            (['numbered_error', '1664', percent], '', 'Unable to load JVM: %s\n' % percent),
            (['numbered_info', '1808', 'My Service'], 'Service installed: My Service\n', ''),
            # A text too long for the 8192-byte buffer is cut at its end.
            (['info', '@10000:i'], 'i' * 8191 + '\n', ''),
            (['error', '@8191:e'], '', 'e' * 8191 + '\n'),
        ]
        for args, stdout, stderr in cases:
            with self.subTest(args=[a[:40] for a in args]):
                self.assertStreams(self.report(*args), stdout, stderr)

    def test_errors_with_the_systems_reason(self):
        not_found = self.system_text(ERROR_FILE_NOT_FOUND)
        denied = self.system_text(ERROR_ACCESS_DENIED)
        self.assertTrue(not_found.endswith('\r\n') and denied.endswith('\r\n'), (not_found, denied))
        self.assertEqual(self.system_text(NO_SYSTEM_TEXT), '')
        cases = [
            (ERROR_FILE_NOT_FOUND, ['reason', 'Cannot open x.jar'], 'Cannot open x.jar\n\nReason: %s\n' % not_found),
            (ERROR_ACCESS_DENIED, ['numbered_reason', '1616', 'C:\\50%\\dir'],
             'Error accessing file/directory: C:\\50%%\\dir\n\nReason: %s\n' % denied),
            (ERROR_ACCESS_DENIED, ['numbered_reason', '1632', 'C:\\out\\a.jar'],
             'Error writing to file/directory: C:\\out\\a.jar\n\nReason: %s\n' % denied),
            (ERROR_ACCESS_DENIED, ['system_error'], denied + '\n'),
            # Without a system text the reason still says which code failed.
            (NO_SYSTEM_TEXT, ['reason', 'Failed'], 'Failed\n\nReason: Unknown error %d.\n\n' % NO_SYSTEM_TEXT),
            (NO_SYSTEM_TEXT, ['system_error'], 'Unknown error %d.\n\n' % NO_SYSTEM_TEXT),
            # The message part is cut at 4095 characters, the reason kept.
            (ERROR_FILE_NOT_FOUND, ['reason', '@5000:m'], 'm' * 4095 + '\n\nReason: %s\n' % not_found),
        ]
        for code, args, stderr in cases:
            with self.subTest(code=code, args=[a[:40] for a in args]):
                result = self.report('--last-error=%d' % code, *args)
                # stdout holds only the probe's own system_text line.
                self.assertEqual(list(e2e.probe_values(e2e.decode(result.stdout))), ['system_text'])
                self.assertEqual(result.stderr, stderr.replace('\n', '\r\n').encode('cp1252'))

    def test_disabled_messages_drop_errors_only(self):
        cases = [
            (['info', 'Still shown.'], 'Still shown.\n'),
            (['numbered_info', '1920'], 'This program can only be run as a service.\n'),
            (['error', 'Dropped.'], ''),
            (['system_error'], ''),
            (['reason', 'Dropped.'], ''),
            (['numbered_error', '1600'], ''),
            (['numbered_reason', '1616', 'CURRENT_DIR'], ''),
        ]
        for args, stdout in cases:
            with self.subTest(args=args):
                self.assertStreams(self.report('--disabled', *args), stdout, '')

    def test_the_real_executable_prints_its_configured_text_as_written(self):
        # Message 1600 as the string table gives it, percent signs and all.
        text = 'Busy at 100% - %d %x %n - try again.'
        cfg = self.configuration(main_class='com.example.Percent', allow_multiple_instances='0', **{'1600': text})
        exe = self.launcher(cfg)
        with self.mutex_held('com/example/Percent'):
            result = self.run_exe(exe)
        self.assertEqual((e2e.exit_status(result.returncode), result.stdout, result.stderr), (0, '', text + '\n'))


class ServiceModeMessagesTest(e2e.TestCase):
    """In service mode every message is an event of the registered source.
    Wine's event log stores nothing: its debug channel shows each report."""

    def events(self, *args):
        exe = self.launcher(kind='probe')
        result = self.run_exe(exe, ['message', '--service=TessalyTest'] + list(args), extra_env=e2e.EVENT_LOG_DEBUG)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result, e2e.events_in(result.stderr)

    def test_information_and_errors_become_events(self):
        cases = [
            (['info', 'The service has started.'], 4, 0x40000001, 'trace', 'The service has started.'),
            (['error', 'Broken: 100% %s'], 1, 0xC0000002, 'err', 'Broken: 100% %s'),
            (['numbered_info', '1856', 'Orvilane'], 4, 0x40000001, 'trace', 'The Orvilane service has started.'),
            (['numbered_error', '1888', 'Orvilane'], 1, 0xC0000002, 'err', 'The Orvilane service failed to start.'),
            (['--last-error=2', 'reason', 'Lost'], 1, 0xC0000002, 'err', None),
        ]
        for args, event_type, event_id, channel, text in cases:
            with self.subTest(args=args):
                result, events = self.events(*args)
                self.assertEqual(e2e.probe_values(result.stdout).keys() - {'system_text'}, set())
                self.assertEqual(len(events), 1, result.stderr)
                event = events[0]
                self.assertNotEqual(event['source'], 0)
                self.assertEqual((event['type'], event['category'], event['id'], event['sid'], event['strings'],
                                  event['data_size']), (event_type, 0, event_id, 0, 1, 0))
                if text is None:
                    reason = e2e.unescape(e2e.probe_values(result.stdout)['system_text'])
                    text = 'Lost\n\nReason: ' + reason
                self.assertEqual(event['texts'], [(channel, text)])

    def test_disabled_messages_drop_errors_only(self):
        for args, count in [(['--disabled', 'info', 'Kept.'], 1), (['--disabled', 'error', 'Dropped.'], 0),
                            (['--disabled', 'reason', 'Dropped.'], 0), (['--disabled', 'system_error'], 0)]:
            with self.subTest(args=args):
                self.assertEqual(len(self.events(*args)[1]), count)


if __name__ == '__main__':
    unittest.main()
