"""The six registry helpers against Wine's real registry, through the
probe's `registry` command; what they store is read back on the side."""
import unittest

import tessaly_e2e as e2e

BASE = r'Software\TessalyRegistryTest'
KEY = BASE + r'\Key'


class RegistryHelpersTest(e2e.TestCase):
    @classmethod
    def setUpClass(cls):
        e2e.session()
        e2e.reg_delete('HKLM\\' + BASE)

    def setUp(self):
        super().setUp()
        self.exe = self.launcher(None, kind='probe')
        e2e.reg_import('REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\%s]\n"Kept"="yes"\n"Number"=dword:00000007\n'
                       '"Big"=hex(5):00,00,00,07\n"Long"="%s"\n"Fits"="%s"\n\n'
                       % (KEY.replace('\\', '\\\\'), 'l' * 299, 'f' * 259))

    def tearDown(self):
        e2e.reg_delete('HKLM\\' + BASE)

    def reg(self, *args, root='HKLM'):
        result = self.run_exe(self.exe, ['registry', args[0], root] + list(args[1:]))
        self.assertEqual(result.returncode, 0, result.stderr)
        return dict(line.split('=', 1) for line in result.stdout.splitlines() if '=' in line)

    def test_create_key(self):
        self.assertEqual(self.reg('create', KEY)['result'], '0')
        self.assertEqual(self.reg('raw', KEY, 'Kept')['bytes'], '79 65 73 00')  # unchanged
        self.assertEqual(self.reg('create', KEY + r'\A\B')['result'], '0')
        self.assertEqual(self.reg('exists', KEY + r'\A\B')['exists'], '1')
        self.assertEqual(self.reg('create', KEY, root='HKCU')['result'], '0')
        self.assertEqual(self.reg('exists', KEY, root='HKCU')['exists'], '1')
        e2e.reg_delete('HKCU\\' + BASE)

    def test_writers_never_create_the_key(self):
        missing = KEY + r'\Missing'
        for op in ('write_string', 'write_expand_string', 'write_dword'):
            self.assertEqual(self.reg(op, missing, 'v', '7')['result'], '-1', op)
        self.assertEqual(self.reg('exists', missing)['exists'], '0')

    def test_read_results(self):
        cases = [  # value, read_string result, read_dword result
            ('Kept', '0', '1'),
            ('Number', '1', '0'),
            ('Big', '1', '1'),          # REG_DWORD_BIG_ENDIAN is another type
            ('Long', '1', '1'),         # 300 bytes into 260
            ('Fits', '0', '1'),         # 260 bytes into 260
            ('Missing', '1', '1'),
        ]
        for name, string_result, dword_result in cases:
            with self.subTest(name=name):
                self.assertEqual(self.reg('read_string', KEY, name, '260')['result'], string_result)
                self.assertEqual(self.reg('read_dword', KEY, name)['result'], dword_result)
        self.assertEqual(self.reg('read_string', KEY, 'Fits', '260')['value'], 'f' * 259)
        self.assertEqual(self.reg('read_dword', KEY, 'Number')['value'], '7')
        self.assertEqual(self.reg('read_string', KEY + r'\Missing', 'Kept', '260')['result'], '-1')
        self.assertEqual(self.reg('read_dword', KEY + r'\Missing', 'Number')['result'], '-1')

    def test_written_values_as_stored(self):
        self.assertEqual(self.reg('write_string', KEY, 'Empty', '')['result'], '0')
        raw = self.reg('raw', KEY, 'Empty')
        self.assertEqual((raw['type'], raw['size'], raw['bytes']), ('1', '1', '00'))

        self.assertEqual(self.reg('write_dword', KEY, 'Types', '7')['result'], '0')
        raw = self.reg('raw', KEY, 'Types')
        self.assertEqual((raw['type'], raw['size'], raw['bytes']), ('4', '4', '07 00 00 00'))

        self.assertEqual(self.reg('write_expand_string', KEY, 'Expand', r'%SystemRoot%\x')['result'], '0')
        raw = self.reg('raw', KEY, 'Expand')
        self.assertEqual(raw['type'], '2')
        read = self.reg('read_string', KEY, 'Expand', '260')
        self.assertEqual((read['result'], read['value']), ('0', r'%SystemRoot%\x'))

        self.assertEqual(self.reg('write_string', KEY, 'Kept', 'changed')['result'], '0')
        self.assertEqual(self.reg('read_string', KEY, 'Kept', '260')['value'], 'changed')

    def test_read_string_adds_no_terminator(self):
        # A buffer just large enough for the characters: the value does not fit
        # with its terminator, so nothing valid arrives.
        self.assertEqual(self.reg('read_string', KEY, 'Kept', '3')['result'], '1')
        self.assertEqual(self.reg('read_string', KEY, 'Kept', '4')['value'], 'yes')


if __name__ == '__main__':
    unittest.main()
