"""The configuration items as the real string table delivers them: flags,
numbers, the version, texts of any length, the scrambled main class and the
priority class, read back through the probe's `config` command."""
import os
import subprocess
import unittest

import tessaly_e2e as e2e
import tessaly_config
import wine_session

FLAGS = ['delete_extracted_files', 'restore_startup_directory', 'early_working_directory',
         'stop_with_system_exit', 'service_manual_start', 'service_interactive', 'allow_multiple_instances',
         'splash_until_window', 'service_only', 'service_name_from_command_line']
NUMBERS = ['extract_location', 'stdout_mode', 'stderr_mode', 'splash_seconds']
ABSENT = None

REALTIME, HIGH, ABOVE_NORMAL, NORMAL, BELOW_NORMAL, IDLE = 0x100, 0x80, 0x8000, 0x20, 0x4000, 0x40


class ConfigItemsTest(e2e.TestCase):
    def load(self, **items):
        """The configuration fields after loading a delivered configuration
        with `items` replaced (None: the item is absent)."""
        cfg = self.configuration()
        for name, value in items.items():
            if value is ABSENT:
                cfg.strings.pop(tessaly_config.ITEMS.get(name, 1200), None)
            else:
                cfg.set(name, value)
        values, result = self.probe(cfg, 'config')
        self.assertEqual((result.returncode, result.stderr), (0, ''))
        return values

    def test_flags_are_true_unless_they_start_with_zero(self):
        cases = [('0', '0'), ('01', '0'), ('0x', '0'), ('00', '0'),
                 ('1', '1'), ('yes', '1'), ('false', '1'), (' 0', '1'), ('', '1'), (ABSENT, '1')]
        for text, expected in cases:
            with self.subTest(text=text):
                values = self.load(**{name: text for name in FLAGS})
                self.assertEqual({name: values[name] for name in FLAGS}, {name: expected for name in FLAGS})

    def test_numbers_read_as_atoi_reads_them(self):
        cases = [(' 3', 3), ('3x', 3), ('x', 0), ('', 0), (ABSENT, 0), ('-1', -1), ('+7', 7), ('\t 12', 12),
                 ('- 5', 0), ('0x10', 0), ('2147483647', 2147483647), ('-2147483648', -2147483648)]
        for text, expected in cases:
            with self.subTest(text=text):
                values = self.load(**{name: text for name in NUMBERS})
                self.assertEqual({name: int(values[name]) for name in NUMBERS}, {name: expected for name in NUMBERS})

    def test_the_version_is_one_hexadecimal_number(self):
        cases = [('0x00010005', 0x00010005), ('10005', 0x00010005), ('0X1a', 0x1A), ('', 0), (ABSENT, 0),
                 ('zz', 0), ('1.6', 1), (' 0x10', 0x10), ('0x', 0), ('00010007', 0x00010007)]
        for text, expected in cases:
            with self.subTest(text=text):
                values = self.load(min_java_version=text)
                self.assertEqual(values['min_java_version'], text or '')
                self.assertEqual(int(values['min_java_version_number']), expected)

    def test_items_of_any_length_are_read_whole(self):
        def text(length, seed):
            # Digits that do not repeat with the growth step, so a cut or a
            # doubled piece shows.
            return ''.join('%d' % ((i * 7 + seed) % 10) for i in range(length))
        items = {'jvm_options': text(1022, 1), 'class_path': text(1023, 2), 'app_arguments': text(1024, 3),
                 'static_arguments': text(1025, 4), 'working_directory': text(2047, 5),
                 'service_description': text(2048, 6), 'stdout_file': text(2049, 7),
                 'splash_title': text(6000, 8)}
        values = self.load(**items)
        for name, expected in items.items():
            with self.subTest(name=name, length=len(expected)):
                self.assertEqual(values[name], expected)

    def test_texts_arrive_in_the_ansi_code_page(self):
        values = self.load(jvm_options='-Dname=Gr\u00fc\u00dfe -Dprice=\u20ac5', stdout_file='caf\u00e9.log')
        self.assertEqual(values['jvm_options'], '-Dname=Gr\u00fc\u00dfe -Dprice=\u20ac5')
        self.assertEqual(values['stdout_file'], 'caf\u00e9.log')

    def test_the_main_class_is_unscrambled_into_slash_form(self):
        long_name = 'org.example.' + '.'.join('part%d' % i for i in range(60))
        cases = [
            ('com.example.Main', 'com/example/Main'),
            ('Main', 'Main'),
            # Longer than the key: bytes 16, 33, 50 meet the key's terminator.
            ('org.example.deeply.nested.Application', 'org/example/deeply/nested/Application'),
            (long_name, long_name.replace('.', '/')[:255]),   # cut to the 256-byte area
        ]
        for name, expected in cases:
            with self.subTest(name=name[:40]):
                values = self.load(main_class=name)
                self.assertEqual(values['main_class'], expected)
                self.assertEqual(values['main_class_hex'], tessaly_config.scramble(name))

    def test_a_damaged_main_class_item_gives_what_it_can(self):
        scrambled = tessaly_config.scramble('com.example.Main')
        cases = [
            (ABSENT, ''),
            ('', ''),
            (scrambled + 'A', 'com/example/Main'),        # an odd trailing digit is ignored
            (scrambled[:-1], 'com/example/Mai'),
            (scrambled[:8], 'com/'),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                values = self.load(main_class_hex=text)
                self.assertEqual(values['main_class'], expected)
                self.assertEqual(values['main_class_hex'], text or '')

    def test_priority_class_index(self):
        cases = [('0', REALTIME), ('1', HIGH), ('2', ABOVE_NORMAL), ('3', NORMAL), ('4', BELOW_NORMAL),
                 ('5', IDLE), ('6', None), ('-1', None), ('99', None), ('x', REALTIME), (ABSENT, REALTIME)]
        for text, expected in cases:
            with self.subTest(text=text):
                # Start from a class the index would not set, so "unchanged"
                # differs from every class an index gives.
                start = IDLE if expected == BELOW_NORMAL else BELOW_NORMAL
                cfg = self.configuration()
                if text is ABSENT:
                    del cfg.strings[tessaly_config.ITEMS['priority_class_index']]
                else:
                    cfg.set('priority_class_index', text)
                values, result = self.probe(cfg, 'priority', ['0x%X' % start])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(values['before'], '0x%X' % start)
                self.assertEqual(values['after'], '0x%X' % (start if expected is None else expected))


class Utf8CodePageTest(e2e.TestCase):
    """The items in the ANSI code page 65001 (UTF-8), where a character
    takes up to four bytes, in a prefix of its own. Wine takes the ANSI code
    page from the locale, not from the registry: a locale that has no ANSI
    code page of its own gives UTF-8. The prefix's user settings follow the
    locale, so the shared prefix must not see it."""
    PREFIX = os.path.join(e2e.BUILD_DIR, 'u8')

    @classmethod
    def setUpClass(cls):
        cls.env = wine_session.wine_env()
        cls.env.update(WINEPREFIX=cls.PREFIX, LC_ALL='hi_IN.UTF-8')
        cls.env.pop('DISPLAY', None)
        if not os.path.exists(os.path.join(cls.PREFIX, 'system.reg')):
            wine_session.boot(cls.env)
        subprocess.run([wine_session.WINESERVER, '-p'], env=cls.env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        subprocess.run([wine_session.WINESERVER, '-k'], env=cls.env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def probe_utf8(self, cfg, command, args=()):
        """A probe command run in the UTF-8 prefix; its values as text."""
        exe = self.launcher(cfg, kind='probe')
        result = e2e.wine([exe, command] + list(args), cwd=self.work, environment=self.env, raw=True)
        out = result.stdout.decode('utf-8', errors='replace').replace('\r\n', '\n')
        self.assertEqual(result.returncode, 0, out + result.stderr.decode('utf-8', errors='replace'))
        return e2e.probe_values(out)

    TEXTS = {
        1024: '\u00e9' * 261,                           # two bytes each
        1040: 'x' + '\u20ac' * 400,                     # three
        1056: 'xy' + '\U0001F600' * 300,                # four (a surrogate pair)
        1072: 'Gr\u00fc\u00dfe \u20ac5 \U0001F600 ' * 200,
        1088: 'caf\u00e9',
    }

    def test_a_cut_item_keeps_whole_characters_as_load_string_does(self):
        cfg = e2e.configuration()
        cfg.strings.update(self.TEXTS)
        first, last = min(self.TEXTS), max(self.TEXTS)
        values = self.probe_utf8(cfg, 'load_string_matches', [str(first), str(last)])
        self.assertEqual(values['ansi_code_page'], '65001')
        self.assertEqual(values['mismatches'], '0', values.get('first_mismatch'))
        for item, text in self.TEXTS.items():
            self.assertEqual(bytes.fromhex(values['item_%d' % item]), text.encode('utf-8')[:8191], item)

    def test_items_of_any_length_are_read_whole(self):
        items = {'jvm_options': self.TEXTS[1024] * 3, 'class_path': self.TEXTS[1040],
                 'app_arguments': self.TEXTS[1056], 'static_arguments': self.TEXTS[1072],
                 'stdout_file': self.TEXTS[1088]}
        values = self.probe_utf8(e2e.configuration(**items), 'config')
        for name, expected in items.items():
            with self.subTest(name=name, length=len(expected.encode('utf-8'))):
                self.assertEqual(values[name], expected)


if __name__ == '__main__':
    unittest.main()
