"""The window libraries are bound on first use: a console launch loads none
of them until the folder properties need shell32, the windowed kind loads
them when it shows something, and the
string-table items, read through kernel32, come out byte for byte as
LoadStringA gives them."""
import os
import re
import unittest

import tessaly_e2e as e2e

STANDIN = os.environ.get('TESSALY_STANDIN_JVM',
                         os.path.join(e2e.BUILD_DIR, 'tests', 'standin_jvm', 'jvm.dll'))
WINDOW_LIBRARIES = ('user32.dll', 'gdi32.dll', 'comdlg32.dll', 'shell32.dll')
LOAD_TRACE = {'WINEDEBUG': '-all,+loaddll'}
FIRST_ITEM, LAST_ITEM = 1024, 1935
SIZES_PER_ITEM = 10


def loaded_libraries(stderr):
    """The lower-case file names of the DLLs that Wine's loader reported."""
    return {m.group(1).lower() for m in re.finditer(r'loaddll:.*Loaded L"[^"]*\\\\([^"\\]+)"', stderr)}


class WindowLibrariesTest(e2e.TestCase):
    def test_a_console_launch_loads_no_window_library(self):
        # The folder properties need shell32, which brings user32 and gdi32
        # with it: without shell32 (they are then skipped) the launch runs
        # the main class with none of them; nor does a launch that ends
        # without a runtime.
        cfg = self.configuration(jre_search_order='0', jvm_path_list=e2e.wine_path(STANDIN),
                                 main_class='tessaly.test.PrintArgs')
        no_shell32 = dict(LOAD_TRACE, WINEDLLOVERRIDES='mscoree,mshtml,shell32=')
        result = self.run_exe(self.launcher(cfg), ['one'], extra_env=no_shell32)
        self.assertEqual((result.returncode, result.stdout), (0, 'args=1\none\n'), result.stderr)
        loaded = loaded_libraries(result.stderr)
        self.assertIn('jvm.dll', loaded)   # the trace does show what is loaded
        self.assertFalse(loaded & set(WINDOW_LIBRARIES), sorted(loaded))

        result = self.run_exe(self.launcher(name='plain.exe'), extra_env=LOAD_TRACE)
        self.assertEqual(e2e.exit_status(result.returncode), -1)
        self.assertIn('Unable to locate suitable Java Runtime Environment', result.stderr)
        self.assertFalse(loaded_libraries(result.stderr) & set(WINDOW_LIBRARIES), result.stderr)

    def test_the_folder_properties_load_shell32_when_the_main_class_runs(self):
        cfg = self.configuration(jre_search_order='0', jvm_path_list=e2e.wine_path(STANDIN),
                                 main_class='tessaly.test.PrintProperties')
        result = self.run_exe(self.launcher(cfg), ['kestrin.csidl.appdata'], extra_env=LOAD_TRACE)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('shell32.dll', loaded_libraries(result.stderr))
        self.assertIn('AppData', result.stdout)

    def test_the_windowed_kind_loads_user32_when_it_shows_a_box(self):
        # No display: the box fails at once, after user32 was loaded for it.
        result = self.run_exe(self.launcher(kind='windowed'), extra_env=dict(LOAD_TRACE, DISPLAY=''))
        self.assertEqual(e2e.exit_status(result.returncode), -1)
        self.assertIn('user32.dll', loaded_libraries(result.stderr))

    def read_items(self, cfg):
        values, result = self.probe(cfg, 'load_string_matches', [str(FIRST_ITEM), str(LAST_ITEM)])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(values['checked'], str((LAST_ITEM - FIRST_ITEM + 1) * SIZES_PER_ITEM))
        self.assertEqual(values['mismatches'], '0', values.get('first_mismatch'))
        return {int(k[5:]): bytes.fromhex(v) for k, v in values.items() if k.startswith('item_')}

    def test_the_delivered_items_read_as_load_string_reads_them(self):
        items = self.read_items(e2e.configuration())
        cfg = e2e.configuration()
        self.assertEqual(items, {k: v.encode('cp1252') for k, v in cfg.strings.items() if v})

    def test_ansi_texts_read_as_load_string_reads_them(self):
        # In the ANSI code page (1252 here), outside it (Greek, a character
        # beyond the basic plane), a zero inside, and lengths that every
        # buffer size cuts somewhere.
        texts = {
            1024: 'Caf\u00e9 \u20ac5 \u00fcber \u2122 \u0152uvre \u00ff',
            1040: '\u03a9mega \U0001F600 end',
            1056: 'a\0b',
            1072: ''.join(chr(0xC0 + i % 60) for i in range(5000)),
            1088: 'x' * 260,
            1104: '\u00e9' * 261,
            1120: '%s \u00a7 \u00b6',
        }
        cfg = e2e.configuration()
        cfg.strings.update(texts)
        items = self.read_items(cfg)
        for item in (1024, 1056, 1072, 1088, 1104, 1120):
            self.assertEqual(items[item][:8191], texts[item].encode('cp1252')[:8191], item)
        self.assertIn(1040, items)


if __name__ == '__main__':
    unittest.main()
