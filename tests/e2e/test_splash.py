"""The splash window on the test display, through the probe's `splash`
command: shown centred at its bitmap's size, closed by its time-out, by the
window watch when the process shows another window, or by WM_CLOSE; what it
brings to the front when it closes."""
import os
import unittest

import splash_support
import tessaly_e2e as e2e

SCREEN = (1024, 768)
WS_POPUP, WS_VISIBLE, WS_CAPTION, WS_BORDER, SS_TYPEMASK, SS_BITMAP = 0x80000000, 0x10000000, 0xC00000, \
    0x800000, 0x1F, 0xE
HTCLIENT = 1
BLUE = (0, 0, 255)


class SplashTest(e2e.TestCase):
    def splash_probe(self, bitmap=None):
        exe = self.launcher(kind='probe')
        if bitmap is not None:
            splash_support.stamp_bitmap(exe, bitmap)
        return exe

    def splash(self, exe, *options):
        result = self.run_exe(exe, ['splash'] + list(options))
        self.assertEqual(result.returncode, 0, result.stderr)
        values = e2e.probe_values(result.stdout)
        self.assertEqual(values['thread_started'], '1', result.stdout)
        return values

    def assertEndedAfter(self, values, low):
        """Ended by its event, not before `low` ms. How soon after is the
        machine's business: a thread that is not ended by the event is seen
        by the probe's give-up (10 s unless told), as `ended` 0."""
        self.assertEqual(values['ended'], '1', 'the splash thread did not end')
        self.assertGreaterEqual(int(values['ended_after_ms']), low)

    def test_shown_centred_at_the_size_of_its_bitmap(self):
        cases = [
            # (bitmap, size)
            (None, (1, 1)),                                    # the delivered white pixel
            (splash_support.bitmap(200, 100, BLUE), (200, 100)),
            (splash_support.bitmap(1031, 10, BLUE), (1031, 10)),   # x = -7 / 2 = -3
        ]
        for bitmap, (width, height) in cases:
            with self.subTest(size=(width, height)):
                values = self.splash(self.splash_probe(bitmap), '--seconds=1', '--title=Starting Orvilane')
                left = int((SCREEN[0] - width) / 2)
                top = int((SCREEN[1] - height) / 2)
                self.assertEqual(values['rect'], '%d,%d,%d,%d' % (left, top, left + width, top + height))
                self.assertEqual(values['visible'], '1')
                # Borderless (the system adds only WS_CLIPSIBLINGS).
                style = int(values['style'], 16) & (WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_BORDER | SS_TYPEMASK)
                self.assertEqual(style, WS_POPUP | WS_VISIBLE | SS_BITMAP)
                self.assertEqual(values['title'], 'Starting Orvilane')
                # Every point of it is a hit on its client area.
                self.assertEqual((values['hit_center'], values['hit_corner']), (str(HTCLIENT), str(HTCLIENT)))
                self.assertEndedAfter(values, 900)

    def test_the_bitmap_is_drawn(self):
        exe = self.splash_probe(splash_support.bitmap(200, 100, BLUE))
        proc = self.start_holding(exe, ['splash', '--close-after=0'])
        values = e2e.probe_values(self.output_so_far(proc)[0])
        rect = tuple(int(v) for v in values['rect'].split(','))
        png = e2e.wait_for_screen(os.path.join(self.work, 'splash.png'), rect,
                                  lambda png, rect: set(e2e.pixels(png, rect)) == {BLUE})
        self.assertTrue(png, 'the bitmap is not drawn whole')
        colours = e2e.pixels(png, rect)
        self.assertEqual(len(colours), 200 * 100)
        self.assertEqual(set(colours), {BLUE})
        done = e2e.probe_values(self.release(proc).stdout)
        self.assertEqual(done['ended'], '1')
        self.assertTrue(e2e.wait_for(lambda: set(e2e.pixels(e2e.screenshot(png), rect)) != {BLUE}))

    def test_time_out_closes_it_and_ends_its_thread(self):
        exe = self.splash_probe()
        values = self.splash(exe, '--seconds=2')
        self.assertEndedAfter(values, 1900)
        # No count ran: no application window is brought forward.
        self.assertEqual((values['application_window'], values['visible_window_count']), ('0', '0'))
        # Without a time-out and a watch it stays until something closes it.
        values = self.splash(exe, '--give-up=2500')
        self.assertEqual(values['ended'], '0')

    def test_watch_closes_it_when_an_application_window_appears(self):
        exe = self.splash_probe(splash_support.bitmap(200, 100, BLUE))
        # The watch alone counts: the seconds are not looked at.
        values = self.splash(exe, '--until-window', '--seconds=1', '--app-after=1500')
        self.assertEndedAfter(values, 1500)
        self.assertEqual(values['visible_window_count'], '2')
        self.assertEqual(values['application_window'], values['app_window'])
        self.assertEqual(values['foreground'], values['app_window'])

    def test_watch_counts_an_error_dialog_and_brings_it_forward(self):
        exe = self.splash_probe(splash_support.bitmap(200, 100, BLUE))
        values = self.splash(exe, '--until-window', '--dialog-after=700')
        self.assertEndedAfter(values, 700)
        self.assertEqual(values['application_window'], '0')   # the dialog is not the application's
        self.assertNotEqual(values['dialog_window'], '0')
        self.assertEqual(values['foreground'], values['dialog_window'])

    def test_the_dialog_ends_in_front_of_the_application_window(self):
        exe = self.splash_probe(splash_support.bitmap(200, 100, BLUE))
        values = self.splash(exe, '--until-window', '--both-after=600')
        self.assertEndedAfter(values, 600)
        self.assertEqual(values['visible_window_count'], '3')
        self.assertEqual(values['application_window'], values['app_window'])
        self.assertEqual(values['foreground'], values['dialog_window'])
        # Timed out instead, with both open: no count ran, the dialog still
        # comes to the front.
        values = self.splash(exe, '--seconds=1', '--dialog-after=100', '--app-after=400')
        self.assertEndedAfter(values, 900)
        self.assertEqual(values['application_window'], '0')
        self.assertEqual(values['foreground'], values['dialog_window'])

    def test_a_hidden_splash_needs_two_other_windows(self):
        # A bitmap that cannot be loaded: created, never shown.
        exe = self.splash_probe(b'\0' * 4)
        values = self.splash(exe, '--until-window', '--app-after=200', '--give-up=2000')
        self.assertEqual((values['visible'], values['rect']), ('0', '0,0,0,0'))
        self.assertEqual(values['ended'], '0')
        self.assertEqual(values['visible_window_count'], '1')
        # The time-out still ends it.
        values = self.splash(exe, '--seconds=1')
        self.assertEndedAfter(values, 900)

    def test_wm_close_ends_the_thread_and_brings_nothing_forward(self):
        exe = self.splash_probe(splash_support.bitmap(200, 100, BLUE))
        # The application window comes in front of the dialog; a close by a
        # timer would bring the dialog forward again.
        values = self.splash(exe, '--dialog-after=100', '--app-after=400', '--close-after=800')
        self.assertEndedAfter(values, 800)
        self.assertNotEqual(values['dialog_window'], '0')
        self.assertEqual(values['foreground'], values['app_window'])


if __name__ == '__main__':
    unittest.main()
