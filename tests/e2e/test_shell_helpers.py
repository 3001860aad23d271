"""The shell, clipboard, save-dialog, focus and trace helpers on the test
display, through the probe's `shell` command."""
import os
import re
import time
import unittest

import tessaly_e2e as e2e
from test_windowed import BoxTestCase, IDOK

IDYES = 6


class ShellHelpersTestCase(BoxTestCase):
    def setUp(self):
        super().setUp()
        self.exe = self.launcher(kind='probe')

    def shell(self, *args, extra_env=None):
        result = self.run_exe(self.exe, ['shell'] + list(args), extra_env=extra_env)
        self.assertEqual(result.returncode, 0, result.stderr)
        return e2e.probe_values(result.stdout), result

    def open_shell_box(self, args, title):
        return self.open_box(self.exe, ['shell'] + list(args), title)


class ClipboardTest(ShellHelpersTestCase):
    def test_text_round_trip(self):
        cases = [
            # (text set, text read, size of the clipboard's block)
            ('hello world', 'hello world', 12),
            ('', '', 1),
            ('100% %s\tdone', '100% %s\tdone', 13),
            ('@5000:c', 'c' * 5000, 5001),
        ]
        for text, expected, block in cases:
            with self.subTest(text=text[:20]):
                values, _ = self.shell('set_clipboard', text)
                self.assertEqual(values['text_block'], str(block))
                values, _ = self.shell('get_clipboard')
                self.assertEqual(e2e.unescape(values['text']), expected)
                self.assertEqual(values['text_block'], str(block))

    def test_no_text_empties_the_clipboard(self):
        self.shell('set_clipboard', 'something')
        values, emptied = self.shell('set_clipboard', '--none')
        self.assertEqual((values['formats'], values['text_block']), ('0', '-1'))
        values, _ = self.shell('get_clipboard')
        self.assertEqual(values['text'], '<none>')
        self.assertEqual(e2e.windows('Error', emptied), [])

    def test_a_picture_alone_gives_no_text(self):
        values, _ = self.shell('put_picture')
        self.assertEqual(values['put'], '1')
        self.assertNotEqual(values['formats'], '0')
        values, _ = self.shell('get_clipboard')
        self.assertEqual(values['text'], '<none>')

    def test_a_block_without_terminator_is_read_within_its_size(self):
        values, _ = self.shell('put_raw_text', '64', 'q')
        self.assertEqual(values['put'], '1')
        values, _ = self.shell('get_clipboard')
        self.assertRegex(values['text'], r'^q{0,64}$')

    def test_a_clipboard_held_by_another_program(self):
        self.shell('set_clipboard', 'kept')
        holder = self.start_holding(self.exe, ['shell', 'hold_clipboard'])
        self.assertIn('opened=1', self.output_so_far(holder)[0])
        values, _ = self.shell('get_clipboard')
        self.assertEqual(values['text'], '<none>')

        proc, box = self.open_shell_box(['set_clipboard', 'lost'], 'Error')
        self.assertBox(box, 'Error', 'Cannot put text into clipboard!', shot='clipboard')
        self.click_button(box, IDOK)
        self.assertClosed(proc, 'Error')

        self.release(holder)
        # The holder's end does not free the clipboard at once under Wine:
        # an open right after it can still fail. Wait for the text.
        values = e2e.wait_for(lambda: [v for v in [self.shell('get_clipboard')[0]] if v['text'] != '<none>'])
        self.assertEqual(values and values[0]['text'], 'kept')


class ShellOpenTest(ShellHelpersTestCase):
    def test_failures_show_their_text_in_an_error_box(self):
        with open(os.path.join(self.work, 'unknown.qqq'), 'w') as f:
            f.write('x')
        cases = [
            ('C:\\no\\such\\dir\\file.txt', 'The specified file was not found.'),
            (e2e.wine_path(os.path.join(self.work, 'missing.qqq')), 'The specified file was not found.'),
            (e2e.wine_path(os.path.join(self.work, 'unknown.qqq')),
             'There is no application associated with the given filename extension.'),
        ]
        for index, (path, text) in enumerate(cases):
            with self.subTest(path=path):
                proc, box = self.open_shell_box(['open', path], 'Error')
                self.assertBox(box, 'Error', text, shot='open-%d' % index)
                self.click_button(box, IDOK)
                done = self.assertClosed(proc, 'Error')
                self.assertEqual(e2e.probe_values(done.stdout), {'returned': '1'})

    def test_a_program_that_starts_shows_nothing(self):
        # The probe without a command starts, complains on its own output
        # and ends.
        target = self.launcher(kind='probe', name='started.exe')
        values, _ = self.shell('open', e2e.wine_path(target))
        self.assertEqual(values, {'returned': '1'})
        time.sleep(1)
        self.assertEqual(e2e.windows('Error', e2e.running_from(target)), [])


class SaveDialogTest(ShellHelpersTestCase):
    def open_dialog(self, directory, name):
        proc = self.start_exe(self.exe, ['shell', 'save_file', directory, name])
        self.addCleanup(self.end_started, proc)
        x_windows = e2e.wait_for_x_window('Save As', proc=proc)
        self.assertEqual(len(x_windows), 1)
        dialogs = e2e.windows('Save As', proc)
        self.assertEqual(len(dialogs), 1)
        return proc, x_windows[0], dialogs[0]

    def child_texts(self, dialog, cls):
        return [c['text'] for c in dialog['children'] if c['cls'] == cls]

    def test_cancelled_dialog_gives_0_and_keeps_the_proposed_name(self):
        target = os.path.join(self.work, 'target')
        os.makedirs(target)
        shown = {}
        for directory in [e2e.wine_path(target), '--none', '']:
            with self.subTest(directory=directory):
                proc, window, dialog = self.open_dialog(directory, 'report.txt')
                self.assertIn('report.txt', self.child_texts(dialog, 'Edit'))
                shown[directory] = self.child_texts(dialog, 'ComboBox')
                e2e.press(window, 'Escape')
                result = self.finish(proc, timeout=e2e.EVENT_LIMIT)
                self.assertEqual(e2e.probe_values(result.stdout), {'result': '0', 'file': 'report.txt'})
        self.assertIn('target', shown[e2e.wine_path(target)])
        # Without an initial directory the dialog picks one itself (the one
        # last used, in Wine); an empty one counts as none.
        self.assertEqual(shown[''], shown['--none'])
        self.assertNotIn('target', shown['--none'])

    def test_a_typed_name_gets_the_default_extension(self):
        directory = e2e.wine_path(self.work)
        for proposed, chosen in [('report.tar.gz', 'summary.tar'), ('notes.txt', 'summary.txt'),
                                 ('README', 'summary')]:
            with self.subTest(proposed=proposed):
                proc, window, _ = self.open_dialog(directory, proposed)
                e2e.x11(['xdotool', 'windowfocus', '--sync', window, 'type', 'summary'])
                e2e.press(window, 'Return')
                result = self.finish(proc, timeout=e2e.EVENT_LIMIT)
                self.assertEqual(e2e.probe_values(result.stdout),
                                 {'result': '1', 'file': (directory + '\\' + chosen).replace('\\', '\\\\')})

    def test_an_existing_file_is_confirmed_before_it_is_chosen(self):
        with open(os.path.join(self.work, 'exists.txt'), 'w') as f:
            f.write('x')
        directory = e2e.wine_path(self.work)
        proc, window, _ = self.open_dialog(directory, 'exists.txt')
        e2e.press(window, 'Return')
        prompts = e2e.wait_for(lambda: [w for w in e2e.windows(None, proc) if any(
            'already exists' in c['text'] for c in w['children'])])
        self.assertEqual(len(prompts), 1, 'no overwrite prompt')
        self.click_button(prompts[0], IDYES)
        result = self.finish(proc, timeout=e2e.EVENT_LIMIT)
        self.assertEqual(e2e.probe_values(result.stdout),
                         {'result': '1', 'file': (directory + '\\exists.txt').replace('\\', '\\\\')})


class FocusAndTraceTest(ShellHelpersTestCase):
    def test_focus_brings_the_first_window_forward_and_focuses_the_second(self):
        values, _ = self.shell('focus')
        self.assertEqual(values, {'second_in_front': '1', 'foreground_is_first': '1', 'focus_is_edit': '1',
                                  'first_above_second': '1'})

    def test_trace_reaches_the_debugger_channel_as_formatted(self):
        _, result = self.shell('trace', 'a "quoted" 100% text', extra_env={'WINEDEBUG': '+debugstr'})
        traces = re.findall(r'OutputDebugStringA (".*")$', result.stderr, re.M)
        # Wine shows each text in C quoting: no prefix, no line end added.
        self.assertEqual(traces, [r'"<a \"quoted\" 100% text|42>"', r'"a \"quoted\" 100% text"'])


if __name__ == '__main__':
    unittest.main()
