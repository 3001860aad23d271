"""The configuration items as the real string table delivers them: flags,
numbers, the version, texts of any length, the scrambled main class and the
priority class, read back through the probe's `config` command."""
import unittest

import tessaly_e2e as e2e
import tessaly_config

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


if __name__ == '__main__':
    unittest.main()
