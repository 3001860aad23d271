"""The windowed kind on the test display: message boxes with their titles,
icons, buttons and texts, read through Win32 and from a screenshot, and
closed the way a user closes them."""
import os
import unittest

import tessaly_e2e as e2e

SS_TYPEMASK, SS_ICON = 0x1F, 3
IDOK, IDYES, IDNO = 1, 6, 7
OK_BUTTON = [(IDOK, 'OK')]
YES_NO_BUTTONS = [(IDYES, '&Yes'), (IDNO, '&No')]
ICON_HUES = {'Information': 'blue', 'Question': 'blue', 'Warning': 'orange', 'Error': 'red'}
PERCENT_PATH = 'C:\\Program Files\\100% Java\\%s\\%d\\%n\\bin'


class BoxTestCase(e2e.TestCase):
    def open_box(self, exe, args, title, extra_env=None):
        """Starts a program that shows a box captioned `title` and waits for
        it; returns the process and the box as Win32 sees it."""
        proc, x_windows = self.start_window(exe, args, title, extra_env=extra_env)
        self.assertEqual(len(x_windows), 1, 'no single X window named %r' % title)
        boxes = e2e.windows(title, proc)
        self.assertEqual([b['cls'] for b in boxes], ['#32770'])
        box = boxes[0]
        box['x_window'] = x_windows[0]
        box['foreground'] = boxes.foreground == box['hwnd']
        return proc, box

    def parts(self, box):
        """The box's icon control, text and buttons."""
        icons = [c for c in box['children'] if c['cls'] == 'Static' and c['style'] & SS_TYPEMASK == SS_ICON]
        texts = [c['text'] for c in box['children'] if c['cls'] == 'Static' and c['style'] & SS_TYPEMASK != SS_ICON]
        buttons = [c for c in box['children'] if c['cls'] == 'Button']
        self.assertEqual(len(icons), 1)
        self.assertEqual(len(texts), 1)
        return icons[0], texts[0], buttons

    def assertBox(self, box, title, text, buttons=OK_BUTTON, shot=None):
        """Title, text, buttons and the icon's colour, the last from a
        screenshot of the display."""
        icon, shown, found_buttons = self.parts(box)
        self.assertEqual(box['text'], title)
        self.assertEqual(shown, text)
        self.assertEqual([(b['id'], b['text']) for b in found_buttons], buttons)
        self.assertTrue(box['foreground'], 'the box is not in the foreground')
        expected = ICON_HUES[title]

        def icon_drawn(png, rect):
            hues = e2e.hue_counts(e2e.pixels(png, rect))
            return hues if hues[expected] > 0 else None
        png = e2e.wait_for_screen(os.path.join(self.work, (shot or title) + '.png'), icon['rect'], icon_drawn)
        self.assertTrue(png, 'no %s icon drawn' % expected)
        hues = e2e.hue_counts(e2e.pixels(png, icon['rect']))
        others = max(n for hue, n in hues.items() if hue != expected)
        self.assertGreater(hues[expected], 300, hues)
        self.assertGreater(hues[expected], 3 * others, hues)

    def click_button(self, box, button_id):
        button = next(c for c in box['children'] if c['cls'] == 'Button' and c['id'] == button_id)
        left, top, right, bottom = button['rect']
        e2e.click((left + right) // 2, (top + bottom) // 2)

    def assertClosed(self, proc, title=None, status=0):
        """The program ends with `status` and leaves no box captioned `title`."""
        result = self.finish(proc, timeout=e2e.EVENT_LIMIT)
        self.assertEqual(e2e.exit_status(result.returncode), status, result.stderr)
        if title is not None:
            self.assertEqual(e2e.windows(title, proc), [], 'a box is still open')
        return result


class MessageBoxTest(BoxTestCase):
    """The boxes and the message routing of the windowed kind, through the
    probe."""

    def test_the_eight_boxes(self):
        probe = self.launcher(kind='probe')
        cases = [
            # (box, title, buttons, closed by, result)
            ('ask_question_unowned', 'Question', YES_NO_BUTTONS, IDNO, IDNO),
            ('ask_question', 'Question', YES_NO_BUTTONS, 'Return', IDYES),
            ('info_box', 'Information', OK_BUTTON, IDOK, IDOK),
            ('info_box_owned', 'Information', OK_BUTTON, 'Return', IDOK),
            ('warning_box', 'Warning', OK_BUTTON, 'Return', IDOK),
            ('warning_box_owned', 'Warning', OK_BUTTON, IDOK, IDOK),
            ('error_box', 'Error', OK_BUTTON, IDOK, IDOK),
            ('error_box_owned', 'Error', OK_BUTTON, 'Return', IDOK),
        ]
        for name, title, buttons, close, result in cases:
            with self.subTest(box=name):
                text = '%s: %s' % (name, PERCENT_PATH)
                proc, box = self.open_box(probe, ['box', name, text], title)
                self.assertBox(box, title, text, buttons, shot=name)
                if isinstance(close, int):
                    self.click_button(box, close)
                else:
                    e2e.press(box['x_window'], close)
                done = self.assertClosed(proc, title)
                self.assertEqual(e2e.probe_values(done.stdout), {'result': str(result)})

    def test_windowed_kind_routes_information_and_errors_to_boxes(self):
        probe = self.launcher(kind='probe')
        cases = [
            (['info', PERCENT_PATH], 'Information', PERCENT_PATH),
            (['error', PERCENT_PATH], 'Error', PERCENT_PATH),
            (['numbered_error', '1616', PERCENT_PATH], 'Error', 'Error accessing file/directory: ' + PERCENT_PATH),
            (['numbered_info', '1920'], 'Information', 'This program can only be run as a service.'),
            (['--last-error=2', 'reason', 'Cannot open ' + PERCENT_PATH], 'Error', None),
        ]
        for index, (args, title, text) in enumerate(cases):
            with self.subTest(args=args):
                proc, box = self.open_box(probe, ['message', '--kind=1'] + args, title)
                if text is None:
                    reason = e2e.unescape(e2e.probe_values(self.output_so_far(proc)[0])['system_text'])
                    text = 'Cannot open %s\n\nReason: %s' % (PERCENT_PATH, reason)
                self.assertBox(box, title, text, shot='route-%d' % index)
                self.click_button(box, IDOK)
                done = self.assertClosed(proc, title)
                self.assertEqual(set(e2e.probe_values(done.stdout)) - {'system_text'}, set())

    def test_disabled_errors_show_no_box(self):
        probe = self.launcher(kind='probe')
        for operation in (['error', 'Dropped'], ['reason', 'Dropped'], ['system_error']):
            with self.subTest(operation=operation):
                proc = self.start_exe(probe, ['message', '--kind=1', '--disabled'] + operation)
                self.addCleanup(self.end_started, proc)
                self.assertClosed(proc, 'Error')

    def test_a_text_of_8191_characters_is_shown_whole(self):
        probe = self.launcher(kind='probe')
        for length, shown in [(8191, 8191), (9000, 8191)]:
            with self.subTest(length=length):
                proc, box = self.open_box(probe, ['message', '--kind=1', 'error', '@%d:w' % length], 'Error')
                self.assertEqual(self.parts(box)[1], 'w' * shown)
                e2e.press(box['x_window'], 'Return')
                self.assertClosed(proc, 'Error')


class WindowedExecutableTest(BoxTestCase):
    """The real windowed executable."""

    def test_a_second_instance_shows_an_error_box_and_ends_with_0(self):
        cfg = self.configuration(main_class='com.example.Windowed', allow_multiple_instances='0')
        exe = self.launcher(cfg, kind='windowed')
        with self.mutex_held('com/example/Windowed'):
            proc, box = self.open_box(exe, [], 'Error')
            self.assertBox(box, 'Error', 'An instance of this program is already running.', shot='instance')
            self.click_button(box, IDOK)
            result = self.assertClosed(proc, 'Error')
        self.assertEqual((result.stdout, result.stderr), ('', ''))

    def test_a_configured_text_with_percent_signs_is_shown_as_written(self):
        text = 'Already running at 100% - %d %x %n.'
        cfg = self.configuration(main_class='com.example.Percent', allow_multiple_instances='0', **{'1600': text})
        exe = self.launcher(cfg, kind='windowed')
        with self.mutex_held('com/example/Percent'):
            proc, box = self.open_box(exe, [], 'Error')
            self.assertBox(box, 'Error', text, shot='percent')
            e2e.press(box['x_window'], 'Return')
            self.assertClosed(proc, 'Error')

    def test_an_executable_path_beyond_260_characters_shows_the_error_with_its_reason(self):
        deep = self.work
        while len(e2e.wine_path(deep)) < 270:
            deep = os.path.join(deep, 'd' * 40)
        exe = self.launcher(kind='windowed', directory=deep)
        values, _ = self.probe(None, 'message', ['--last-error=122', 'info', ''])
        reason = e2e.unescape(values['system_text'])
        proc, box = self.open_box(exe, [], 'Error')
        self.assertBox(box, 'Error', 'Error accessing file/directory: CURRENT_EXE\n\nReason: ' + reason, shot='path')
        self.click_button(box, IDOK)
        self.assertClosed(proc, 'Error')


if __name__ == '__main__':
    unittest.main()
