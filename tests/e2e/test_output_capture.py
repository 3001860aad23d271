"""Output capture under Wine: a real named pipe written to as Java's
FileOutputStream writes to it, its reader, and the fatal error that shows
the captured lines in the error details dialog; the reader's own report
when nothing was captured; the Windows 9x console snapshot. Through the
probe's `capture` command."""
import re

import tessaly_e2e as e2e


def arg(text):
    """A text as the probe's command line carries it (\\r, \\n, \\\\)."""
    return text.replace('\\', '\\\\').replace('\r', '\\r').replace('\n', '\\n')


class OutputCaptureTest(e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.exe = self.launcher(kind='probe')

    def start(self, args):
        proc = self.start_exe(self.exe, ['capture'] + [arg(a) for a in args])
        self.addCleanup(self.end_started, proc)
        return proc

    def next_error_window(self, proc, seen=()):
        """The one window captioned "Error" that is not in `seen`."""
        def found():
            new = [w for w in e2e.windows('Error', proc) if w['hwnd'] not in seen]
            return new if new or proc.poll() is not None else None
        windows = e2e.wait_for(found, 60)
        self.assertTrue(windows, 'no window captioned Error (status %s): %s'
                        % (proc.poll(), self.output_so_far(proc)))
        self.assertEqual(len(windows), 1)
        return windows[0]

    def close(self, proc, window, key):
        x_windows = e2e.wait_for_x_window('Error', proc=proc)
        self.assertTrue(x_windows)
        e2e.press(x_windows[0], key)
        self.assertTrue(e2e.wait_for(lambda: window['hwnd'] not in [w['hwnd'] for w in e2e.windows('Error', proc)], 60),
                        'the window did not close')

    def box_text(self, window):
        return [c['text'] for c in window['children'] if c['cls'] == 'Static' and c['text']]

    def details(self, window):
        edits = [c['text'] for c in window['children'] if c['id'] == 1002 and c['cls'] == 'Edit']
        self.assertEqual(len(edits), 1, 'not the details dialog: %s' % window)
        return edits[0]

    def test_captured_lines_are_the_details_of_the_fatal_error(self):
        lines = ['Exception in thread "main" java.lang.IllegalStateException: 100% %s %n',
                 '\tat org.example.Main.main(Main.java:3)', '']
        proc = self.start(['--message=Error invoking method: main(java/lang/String[])'] + lines)
        dialog = self.next_error_window(proc)
        self.assertEqual(self.details(dialog), ''.join(line + '\r\n' for line in lines))
        self.close(proc, dialog, 'Escape')
        result = self.finish(proc, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        values = e2e.probe_values(result.stdout)
        self.assertRegex(values['pipe_name'], r'^\\\\\.\\pipe\\\d+-[0-9a-f]{32}$')
        self.assertEqual(values['captured_length'], str(sum(len(line) + 2 for line in lines)))
        self.assertEqual((values['returned'], values['captured_after'], values['pipe_closed']), ('1', '0', '1'))
        self.assertEqual(e2e.windows('Error', proc), [])

    def test_nothing_captured_reports_the_failed_read_then_a_plain_error(self):
        proc = self.start(['--message=Error locating class: org/example/Main'])
        first = self.next_error_window(proc)
        texts = self.box_text(first)
        self.assertEqual(len(texts), 1, first)
        self.assertTrue(texts[0].startswith('Internal error RC0000050\r\n\r\nReason: ')
                        or texts[0].startswith('Internal error RC0000050\n\nReason: '), texts[0])
        self.assertNotIn('returned=', self.output_so_far(proc)[0], 'the report went on while the box was open')
        self.close(proc, first, 'Return')
        second = self.next_error_window(proc, seen={first['hwnd']})
        self.assertEqual(self.box_text(second), ['Error locating class: org/example/Main'])
        self.close(proc, second, 'Return')
        result = self.finish(proc, timeout=60)
        values = e2e.probe_values(result.stdout)
        self.assertEqual((values['returned'], values['captured_length'], values['pipe_closed']), ('1', '0', '1'))

    def test_reads_leave_no_handle_behind(self):
        # Each read waits on an event of its own: a chatty application makes
        # reads without end, and none may leave its event open. (Wine's
        # GetProcessHandleCount answers 0: the probe counts the system's
        # list of handles there.)
        reads = 2000
        result = self.run_exe(self.exe, ['capture_reads', str(reads)])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        values = e2e.probe_values(result.stdout)
        before, after = int(values['handles_before']), int(values['handles_after'])
        self.assertGreater(before, 0, 'no handle counted')
        self.assertLess(after - before, 20, '%d reads left %d handles open' % (reads, after - before))

    def test_windows_9x_shows_the_console_and_clears_it(self):
        rows = ['0:Error occurred during initialization of VM', '1:  indented  words   ', '150:middle',
                '299:' + 'z' * 79]
        proc = self.start(['--9x', '--message=Unable to create JVM instance using C:\\jre\\bin\\client\\jvm.dll']
                          + rows)
        dialog = self.next_error_window(proc)
        self.assertEqual(self.details(dialog), 'Error occurred during initialization of VM\r\n  indented  words'
                                               '\r\nmiddle\r\n' + 'z' * 79)
        self.assertEqual(self.output_so_far(proc)[0].count('returned='), 0)
        self.close(proc, dialog, 'Escape')
        result = self.finish(proc, timeout=60)
        values = e2e.probe_values(result.stdout)
        self.assertEqual((values.get('returned'), values.get('cells'), values.get('blank_cells'),
                          values.get('attribute_cells')), ('1', '24000', '24000', '24000'), result.stdout)


class PipeCloseTest(e2e.TestCase):
    """The close of the pipe while its reader and other threads run, many
    rounds in one process, since the races need them; through the probe's
    `capture_close` command, which counts the CloseHandle calls on the pipe."""

    def rounds(self, mode, count, extra_env=None):
        exe = self.launcher(kind='probe')
        result = self.run_exe(exe, ['capture_close', mode, str(count)], extra_env=extra_env, timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr[-2000:])
        values = e2e.probe_values(result.stdout)
        for name in ['rounds_done', 'reader_ended', 'pipe_closes']:
            self.assertEqual(values.get(name), str(count), (name, values))
        return values, result

    def test_the_reader_is_woken_wherever_the_close_finds_it(self):
        self.rounds('woken', 200)

    def test_a_fast_writer_during_the_close(self):
        values, _ = self.rounds('writer', 50)
        self.assertEqual((values['writer_ended'], values['whole_lines']), ('50', '50'))

    def test_two_fatal_reports_at_once_are_each_shown_once(self):
        values, result = self.rounds('twice', 50, extra_env=e2e.EVENT_LOG_DEBUG)
        self.assertEqual(values['reports'], '100')
        texts = [text for event in e2e.events_in(result.stderr) for _, text in event['texts']]
        for message in ['Error invoking method: main(java/lang/String[])',
                        'JVM has aborted due to an internal error.']:
            self.assertEqual(len([t for t in texts if t.startswith(message)]), 50, message)

    def test_a_reader_that_never_ends_does_not_hold_up_the_report(self):
        exe = self.launcher(kind='probe')
        proc = self.start_exe(exe, ['capture_close', 'stuck'])
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        windows = e2e.wait_for(lambda: e2e.windows('Error', proc) or proc.poll() is not None, 60)
        self.assertTrue(windows and windows is not True, 'no error window: %s' % (self.output_so_far(proc),))
        details = [c['text'] for c in windows[0]['children'] if c['id'] == 1002 and c['cls'] == 'Edit']
        self.assertEqual(details, ['held\r\n'])
        x_windows = e2e.wait_for_x_window('Error', proc=proc)
        self.assertTrue(x_windows)
        e2e.press(x_windows[0], 'Escape')
        result = self.finish(proc, timeout=60)
        values = e2e.probe_values(result.stdout)
        # The pipe is let go but stays open for the reader that still runs.
        self.assertEqual((values.get('returned'), values.get('pipe_released'), values.get('reader_ended')),
                         ('1', '1', '0'), result.stdout)


if __name__ == '__main__':
    import unittest
    unittest.main()
