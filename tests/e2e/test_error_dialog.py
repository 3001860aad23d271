"""The error with details: the error details dialog of the windowed kind on
the test display (layout, texts, the message drawn on one line, the ways a
user ends it), one error event in service mode, nothing in the console
kind; through the probe's `error_dialog` command."""
import os
import unittest

import tessaly_e2e as e2e

SCREEN = (1024, 768)
WS_VISIBLE, WS_TABSTOP, ES_MULTILINE, ES_READONLY = 0x10000000, 0x10000, 0x4, 0x800
SS_TYPEMASK, SS_ICON = 0x1F, 3
LONG_PATH = ('C:\\Program Files\\Some Vendor\\Java Runtime Environment 17.0.2\\lib\\very\\deep\\folder'
             '\\of\\the\\runtime\\bin\\server\\jvm.dll')
LONG_MESSAGE = 'Unable to create JVM instance using ' + LONG_PATH


def arg(text):
    """A text as the probe's command line carries it (\\r, \\n, \\\\)."""
    return text.replace('\\', '\\\\').replace('\r', '\\r').replace('\n', '\\n')


class ErrorDialogTest(e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.exe = self.launcher(kind='probe')

    def open_dialog(self, details, message, options=()):
        proc, x_windows = self.start_window(self.exe, ['error_dialog'] + list(options) + [arg(details), arg(message)],
                                            'Error')
        self.assertEqual(len(x_windows), 1, 'no single dialog window')
        self.wait_for_output(proc, 'dialog_window=')
        dialogs = e2e.windows('Error', proc)
        self.assertEqual([d['cls'] for d in dialogs], ['#32770'])
        dialog = dialogs[0]
        dialog['x_window'] = x_windows[0]
        dialog['foreground'] = dialogs.foreground
        dialog['controls'] = {c['id']: c for c in dialog['children']}
        recorded = e2e.probe_values(self.output_so_far(proc)[0])['dialog_window']
        self.assertEqual(int(recorded, 16), int(dialog['hwnd'], 16), 'error_dialog_window is not the dialog')
        return proc, dialog

    def fields(self, dialog):
        # A copy of its own: copying over the probe that shows the dialog
        # would pull the image from under the running program.
        values, result = self.probe(None, 'dialog_fields', [dialog['hwnd']], directory=os.path.join(self.work, 'fields'))
        self.assertEqual(result.returncode, 0, result.stderr)
        return values

    def assertEnded(self, proc):
        result = self.finish(proc, timeout=e2e.EVENT_LIMIT)
        self.assertEqual(result.returncode, 0, result.stderr)
        values = e2e.probe_values(result.stdout)
        self.assertEqual((values.get('returned'), values.get('window_after'), values.get('message_after'),
                          values.get('details_after')), ('1', '0', '0', '0'))
        self.assertEqual(e2e.windows('Error', proc), [], 'the dialog is still open')
        return values

    def ink(self, png, rect):
        """The dark pixels of a screen rectangle, as a set of (x, y)."""
        left, top, right, bottom = rect
        colours = e2e.pixels(png, rect)
        width = right - left
        return {(i % width, i // width) for i, c in enumerate(colours) if sum(c) < 240}

    def drawn(self, name, rect, read=None):
        """A screenshot once `rect` shows ink (or what `read` looks for)."""
        png = e2e.wait_for_screen(os.path.join(self.work, name), rect, read or self.ink)
        self.assertTrue(png, 'nothing drawn in %s' % (rect,))
        return png

    def test_layout_texts_and_focus(self):
        details = 'Error occurred during initialization of VM\r\nCould not reserve enough space\r\n' \
                  '\tat line 3 with 100% %s %n\r\n' + 'w' * 300
        proc, dialog = self.open_dialog(details, LONG_MESSAGE)
        self.assertEqual(dialog['text'], 'Error')
        self.assertEqual(dialog['style'] & 0x80C800C0, 0x80C800C0)   # the template's style, set visible
        self.assertEqual(dialog['foreground'], dialog['hwnd'])
        left, top, right, bottom = dialog['rect']
        self.assertEqual((left, top), ((SCREEN[0] - (right - left)) // 2, (SCREEN[1] - (bottom - top)) // 2))

        controls = dialog['controls']
        self.assertEqual([(c['id'], c['cls'], c['text']) for c in dialog['children']],
                         [(1, 'Button', 'OK'), (1000, 'Static', ''), (1001, 'Static', ''),
                          (-1, 'Static', 'Details:'), (1002, 'Edit', details)])
        self.assertEqual(controls[1000]['style'] & SS_TYPEMASK, SS_ICON)
        self.assertTrue(controls[1000]['style'] & WS_VISIBLE)
        self.assertFalse(controls[1001]['style'] & WS_VISIBLE, 'the message place is not hidden')
        edit = controls[1002]['style']
        self.assertEqual(edit & (ES_MULTILINE | ES_READONLY | WS_TABSTOP), ES_MULTILINE | ES_READONLY | WS_TABSTOP)

        values = self.fields(dialog)
        self.assertEqual(values['focus_id'], '1', 'the OK button has not the focus')
        lines = details.split('\r\n')
        self.assertEqual(values['line_count'], str(len(lines)))
        self.assertEqual([e2e.unescape(values['line_%d' % i]) for i in range(len(lines))], lines)

        def red(png, rect):
            hues = e2e.hue_counts(e2e.pixels(png, rect))
            return hues if hues['red'] > 200 else None
        png = self.drawn('layout.png', controls[1000]['rect'], red)
        hues = e2e.hue_counts(e2e.pixels(png, controls[1000]['rect']))
        self.assertGreater(hues['red'], 200, 'no error icon: %s' % hues)

        # Typing into the details changes nothing.
        l, t, r, b = controls[1002]['rect']
        e2e.click((l + r) // 2, (t + b) // 2)
        e2e.press(dialog['x_window'], 'x')
        e2e.press(dialog['x_window'], 'BackSpace')
        e2e.press(dialog['x_window'], 'Delete')
        self.assertEqual(e2e.windows('Error', proc)[0]['children'][4]['text'], details)
        e2e.press(dialog['x_window'], 'Escape')
        self.assertEnded(proc)

    def test_the_message_is_drawn_on_one_line_with_a_path_ellipsis(self):
        """The long message ends in the drawn line exactly as a short text
        "...\\jvm.dll" does on its own: the ellipsis took the middle of the
        path and kept its file name."""
        drawn = {}
        for name, message in [('long', LONG_MESSAGE), ('tail', '...\\jvm.dll'), ('percent', '100% %s %d %n')]:
            proc, dialog = self.open_dialog('details', message)
            place = dialog['controls'][1001]['rect']
            png = self.drawn('message-%s.png' % name, place)
            drawn[name] = (self.ink(png, place), place)
            e2e.press(dialog['x_window'], 'Return')
            self.assertEnded(proc)

        ink, (left, top, right, bottom) = drawn['long']
        self.assertTrue(ink, 'no message drawn')
        rows = {y for _, y in ink}
        self.assertLessEqual(max(rows) - min(rows), 14, 'more than one line')
        middle = (bottom - top) / 2
        self.assertLess(abs((max(rows) + min(rows)) / 2 - middle), 4, 'not centred vertically')
        columns = sorted({x for x, _ in ink})
        self.assertGreater(columns[-1], (right - left) * 0.8, 'the shortened line does not fill the place')
        self.assertLessEqual(columns[-1], right - left)

        tail, _ = drawn['tail']
        tail_left = min(x for x, _ in tail)
        tail_width = max(x for x, _ in tail) - tail_left
        shift = columns[-1] - tail_width - tail_left
        end_of_long = {(x - shift, y) for x, y in ink if x - shift >= tail_left}
        self.assertEqual(end_of_long, tail, 'the line does not end with "...\\jvm.dll"')
        # A percent sign in the message is drawn, not taken as a format.
        self.assertTrue(drawn['percent'][0])

    def test_the_message_is_drawn_in_the_stock_gui_font(self):
        """The drawn line is as wide and as high as gdi32's DEFAULT_GUI_FONT
        makes the text, not as the font a device context starts with (the
        bold system font), which is what a missing stock font leaves."""
        message = 'Unable to load JVM: C:\\jre\\bin\\server\\jvm.dll'
        values, result = self.probe(None, 'text_extent', [arg(message)], directory=os.path.join(self.work, 'extent'))
        self.assertEqual(result.returncode, 0, result.stderr)
        gui = tuple(int(v) for v in values['gui_font'].split(','))
        system = tuple(int(v) for v in values['system_font'].split(','))
        self.assertGreater(system[0] - gui[0], 20, 'the two fonts cannot be told apart by width')

        proc, dialog = self.open_dialog('details', message)
        place = dialog['controls'][1001]['rect']
        ink = self.ink(self.drawn('font.png', place), place)
        e2e.press(dialog['x_window'], 'Return')
        self.assertEnded(proc)
        columns = [x for x, _ in ink]
        rows = [y for _, y in ink]
        width, height = max(columns) - min(columns) + 1, max(rows) - min(rows) + 1
        # Ink stops short of the extent by the side bearings only.
        self.assertLessEqual(abs(width - gui[0]), 4, 'drawn %d wide: not %d as in the GUI font (%d in the system '
                                                     'font)' % (width, gui[0], system[0]))
        self.assertLessEqual(height, gui[1])

    def test_each_way_of_ending_the_dialog(self):
        for way in ['OK', 'Return', 'Escape', 'close box', 'alt+F4', 'system menu']:
            with self.subTest(way=way):
                proc, dialog = self.open_dialog('details', 'Ended by ' + way)
                try:
                    if way == 'OK':
                        l, t, r, b = dialog['controls'][1]['rect']
                        e2e.click((l + r) // 2, (t + b) // 2)
                    elif way == 'close box':
                        x, y = self.fields(dialog)['close_box'].split(',')
                        e2e.click(int(x), int(y))
                    elif way == 'system menu':
                        e2e.press(dialog['x_window'], 'alt+space')
                        e2e.press(dialog['x_window'], 'c')
                    else:
                        e2e.press(dialog['x_window'], way)
                    self.assertEnded(proc)
                finally:
                    # A dialog left open would take the next one's keys.
                    self.end_started(proc)

    def test_a_second_report_waits_for_the_open_dialog(self):
        proc, first = self.open_dialog('first details', 'First error', ['--second=Second error'])
        e2e.wait_for(lambda: False, 0.5)
        self.assertEqual(len(e2e.windows('Error', proc)), 1, 'two dialogs at once')
        self.assertEqual(first['controls'][1002]['text'], 'first details')
        e2e.press(first['x_window'], 'Return')
        second = e2e.wait_for(lambda: [w for w in e2e.windows('Error', proc) if w['hwnd'] != first['hwnd']])
        self.assertEqual(len(second), 1)
        self.assertEqual(second[0]['children'][4]['text'], 'second details')
        # The first report returns on its own thread while the second shows.
        self.wait_for_output(proc, 'returned=1')
        out = self.output_so_far(proc)[0]
        self.assertNotIn('second_returned', out)
        # The first dialog's X window may not be unmapped yet.
        x_second = e2e.wait_for(lambda: [w for w in e2e.wait_for_x_window('Error', proc=proc)
                                         if w != first['x_window']])
        self.assertEqual(len(x_second), 1)
        e2e.press(x_second[0], 'Escape')
        values = self.assertEnded(proc)
        self.assertEqual(values['second_returned'], '1')
        self.assertEqual(int(values['dialog_window'], 16), int(second[0]['hwnd'], 16))


class ErrorEventTest(e2e.TestCase):
    """Service mode: one error event of the registered source."""

    def events(self, *args):
        exe = self.launcher(kind='probe')
        result = self.run_exe(exe, ['error_dialog', '--service=TessalyTest'] + list(args),
                              extra_env=e2e.EVENT_LOG_DEBUG)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result, e2e.events_in(result.stderr)

    def test_the_error_and_its_details_are_one_event(self):
        cases = [
            ([], 'java.lang.Error: 100% %s\r\n\tat Main.main', 'Error invoking method: main(java/lang/String[])'),
            (['--disabled'], 'captured', 'JVM has aborted due to an internal error.'),
            (['--kind=0'], '', 'Error locating class: a/B'),
        ]
        for options, details, message in cases:
            with self.subTest(options=options):
                result, events = self.events(*(options + [arg(details), arg(message)]))
                self.assertEqual(len(events), 1, result.stderr)
                event = events[0]
                self.assertEqual((event['type'], event['category'], event['id'], event['strings']),
                                 (1, 0, 0xC0000002, 1))
                self.assertEqual(event['texts'], [('err', '%s\n\nDetails:\n%s' % (message, details))])
                self.assertEqual(e2e.windows('Error', result), [])


class ConsoleKindTest(e2e.TestCase):
    def test_no_window_no_event_no_output(self):
        exe = self.launcher(kind='probe')
        result = self.run_exe(exe, ['error_dialog', '--kind=0', 'details', 'message'],
                              extra_env={'WINEDEBUG': '-all,+eventlog,fixme+advapi'})
        self.assertEqual(result.returncode, 0)
        self.assertEqual(e2e.probe_values(result.stdout),
                         {'returned': '1', 'window_after': '0', 'message_after': '0', 'details_after': '0'})
        self.assertNotIn('ReportEvent', result.stderr)


if __name__ == '__main__':
    unittest.main()
