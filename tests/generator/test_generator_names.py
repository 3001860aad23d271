"""The generator refuses the embedded-file names that the launcher would
refuse: reserved device names, and two names that Windows takes for one file
(without regard to case, trailing dots and blanks dropped)."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
import tessaly_config  # noqa: E402

T2020 = 132224786451234567


def devices():
    names = [b'CON', b'PRN', b'AUX', b'NUL', b'CONIN$', b'CONOUT$', b'CLOCK$']
    for port in (b'COM', b'LPT'):
        names += [port + bytes([digit]) for digit in b'0123456789\xb9\xb2\xb3']
    return names


class DeviceNameTest(unittest.TestCase):
    def test_every_reserved_name_with_and_without_an_extension(self):
        for device in devices():
            for name in (device, device.lower(), device + b'.jar', device.lower() + b' .txt', device + b'.tar.gz'):
                with self.subTest(name=name):
                    with self.assertRaisesRegex(ValueError, 'plain file name'):
                        tessaly_config.Configuration().embed_bytes(name, b'x', T2020)

    def test_names_that_only_resemble_a_device(self):
        for device in devices():
            for name in (device + b'x', b'x' + device, device + b'x.jar', b'_' + device + b'.jar'):
                with self.subTest(name=name):
                    cfg = tessaly_config.Configuration()
                    cfg.embed_bytes(name, b'x', T2020)
                    self.assertEqual(len(cfg.embedded), 1)
        cfg = tessaly_config.Configuration()
        for name in ('COM10', 'LPT10', b'COM\xb4', b'LPT\xb9\xb9'):
            cfg.embed_bytes(name, b'x', T2020)
        self.assertEqual(len(cfg.embedded), 4)


class DuplicateNameTest(unittest.TestCase):
    def test_names_that_windows_takes_for_one_file(self):
        cases = [
            ('a.jar', 'a.jar', True),
            ('a.jar', 'A.JAR', True),
            ('a.jar', 'a.jar.', True),
            ('a.jar', 'a.jar ', True),
            ('a.jar', 'A.jar. .', True),
            (b'caf\xe9.jar', b'CAF\xc9.JAR', True),
            (b'\x9a\x9c\x9e\xff.jar', b'\x8a\x8c\x8e\x9f.jar', True),
            ('a.jar', 'a.jar.bak', False),
            ('a.jar', 'a.jar_', False),
            ('a.jar', '.a.jar', False),
            (b'\xdf.jar', 'SS.jar', False),
            (b'\xf7.jar', b'\xd7.jar', False),
        ]
        for first, second, same in cases:
            with self.subTest(first=first, second=second):
                cfg = tessaly_config.Configuration()
                cfg.embed_bytes('other.jar', b'0', T2020)
                cfg.embed_bytes(first, b'1', T2020)
                if same:
                    with self.assertRaisesRegex(ValueError, 'same file'):
                        cfg.embed_bytes(second, b'2', T2020)
                    self.assertEqual(len(cfg.embedded), 2)
                else:
                    cfg.embed_bytes(second, b'2', T2020)
                    self.assertEqual(len(cfg.embedded), 3)

    def test_configuration_text_and_included_files(self):
        with tempfile.TemporaryDirectory() as work:
            os.makedirs(os.path.join(work, 'other'))
            for name in ('app.jar', os.path.join('other', 'APP.JAR')):
                with open(os.path.join(work, name), 'wb') as f:
                    f.write(b'PK')
            with open(os.path.join(work, 'base.cfg'), 'w') as f:
                f.write('embed = app.jar\n')
            cases = [
                ('two embed lines', 'embed = app.jar\nembed = other/APP.JAR\n'),
                ('an included file and an embed line', 'include = base.cfg\nembed = other/APP.JAR\n'),
                ('the same file twice', 'embed = app.jar\ninclude = base.cfg\n'),
            ]
            for what, text in cases:
                with self.subTest(what):
                    with self.assertRaisesRegex(ValueError, 'same file'):
                        tessaly_config.Configuration.parse(text, work)
            cfg = tessaly_config.Configuration.parse('include = base.cfg\n', work)
            self.assertEqual([name for name, _, _ in cfg.embedded], ['app.jar'])

    def test_raw_resources_of_the_tests_stay_unchecked(self):
        raw = tessaly_config.encode_embedded([('a.jar', T2020, b'1'), ('A.JAR', T2020, b'2')])
        self.assertEqual(raw[:4], b'\x02\x00\x00\x00')


if __name__ == '__main__':
    unittest.main()
