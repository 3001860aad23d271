"""INI overrides of the real executable's string table: which keys replace
what, their order and precedence, and the files that are not read."""
import os
import unittest

import tessaly_e2e as e2e

SECTION = '[Application Configuration]\n'
# The string table of these tests: every overridable value set, both
# output modes 2, so that each override and each reset shows.
TABLE = {
    'jvm_options': '-Xtable', 'app_arguments': 'table-app', 'static_arguments': 'table-static',
    'stdout_file': 'table.out', 'stderr_file': 'table.err', 'stdout_mode': '2', 'stderr_mode': '2',
}
AS_TABLE = dict(TABLE, show_console='0')
FIELDS = list(AS_TABLE)


class IniTest(e2e.TestCase):
    def config_probe(self, ini_name='app.ini', directory=None):
        cfg = self.configuration(ini_file_name=ini_name, **TABLE)
        return self.launcher(cfg, kind='probe', directory=directory)

    def read_back(self, probe, cwd=None):
        result = self.run_exe(probe, ['config'], cwd=cwd)
        self.assertEqual((result.returncode, result.stderr), (0, ''))
        values = e2e.probe_values(result.stdout)
        return {name: values[name] for name in FIELDS}

    def test_each_key_and_its_effect(self):
        probe = self.config_probe()
        long_value = ''.join(chr(ord('a') + i % 26) for i in range(1500))
        cases = [
            ('JvmOptions=-Xmx1g -Dx=y\n', {'jvm_options': '-Xmx1g -Dx=y'}),
            ('AppOptions=one "two three"\n', {'app_arguments': 'one "two three"'}),
            ('StaticOptions=--static\n', {'static_arguments': '--static'}),
            ('StdOutFile=out.txt\n', {'stdout_file': 'out.txt', 'stdout_mode': '1'}),
            ('StdErrFile=err.txt\n', {'stderr_file': 'err.txt', 'stderr_mode': '1'}),
            ('ShowConsole=1\n', {'show_console': '1', 'stdout_mode': '0', 'stderr_mode': '0'}),
            ('ShowConsole=0\n', {}),
            ('ShowConsole=yes\n', {}),
            ('ShowConsole=01\n', {}),
            ('ShowConsole=10\n', {}),
            # ShowConsole is read last: it switches off what StdOutFile set,
            # wherever it stands in the file.
            ('ShowConsole=1\nStdOutFile=out.txt\n',
             {'show_console': '1', 'stdout_file': 'out.txt', 'stdout_mode': '0', 'stderr_mode': '0'}),
            ('StdOutFile=out.txt\nStdErrFile=err.txt\nShowConsole=0\n',
             {'stdout_file': 'out.txt', 'stderr_file': 'err.txt', 'stdout_mode': '1', 'stderr_mode': '1'}),
            # Empty values change nothing.
            ('JvmOptions=\nAppOptions=\nStaticOptions=\nStdOutFile=\nStdErrFile=\nShowConsole=\n', {}),
            ('JvmOptions=""\nStdOutFile=\'\'\n', {}),
            # The profile function's own rules: quotes around a value go, blanks
            # around it too; names are compared without regard to case.
            ('JvmOptions="-Da=b  -Dc=d"\nStdOutFile=\'my out.txt\'\n',
             {'jvm_options': '-Da=b  -Dc=d', 'stdout_file': 'my out.txt', 'stdout_mode': '1'}),
            ('JvmOptions = " -Dspaced " \n', {'jvm_options': ' -Dspaced '}),
            ('JvmOptions="unbalanced\n', {'jvm_options': '"unbalanced'}),
            ('jvmoptions=-Dlower\nSHOWCONSOLE=1\n',
             {'jvm_options': '-Dlower', 'show_console': '1', 'stdout_mode': '0', 'stderr_mode': '0'}),
            # A value is read up to 1023 characters.
            ('JvmOptions=%s\n' % long_value, {'jvm_options': long_value[:1023]}),
            ('JvmOptions=%s\n' % long_value[:1023], {'jvm_options': long_value[:1023]}),
        ]
        for body, changes in cases:
            with self.subTest(ini=body[:60]):
                self.write_ini('app.ini', SECTION + body)
                self.assertEqual(self.read_back(probe), dict(AS_TABLE, **changes))

    def test_only_its_own_section_counts(self):
        probe = self.config_probe()
        cases = [
            ('[application configuration]\nJvmOptions=-Dcase\n', {'jvm_options': '-Dcase'}),
            ('[Other]\nJvmOptions=-Dother\n', {}),
            ('JvmOptions=-Dbefore\n', {}),
            ('[Other]\nJvmOptions=-Dother\n' + SECTION + 'JvmOptions=-Dmine\n', {'jvm_options': '-Dmine'}),
            ('', {}),
        ]
        for body, changes in cases:
            with self.subTest(ini=body):
                self.write_ini('app.ini', body)
                self.assertEqual(self.read_back(probe), dict(AS_TABLE, **changes))

    def test_files_that_are_not_read(self):
        cases = [
            # (ini_file_name, file written, note)
            ('app.ini', None, 'named but missing'),
            ('', 'app.ini', 'no name configured'),
            ('app.ini', 'App.ini.txt', 'another name'),
            ('missing\\app.ini', None, 'in a missing folder'),
        ]
        for name, written, note in cases:
            with self.subTest(note):
                directory = os.path.join(self.work, note.replace(' ', '_'))
                probe = self.config_probe(name, directory=directory)
                if written:
                    self.write_ini(written, SECTION + 'JvmOptions=-Dread\n', directory=directory)
                # read_back also checks that nothing was reported.
                self.assertEqual(self.read_back(probe), AS_TABLE)

    def test_the_file_is_found_beside_the_executable_not_in_the_start_directory(self):
        exe_dir = os.path.join(self.work, 'program')
        start_dir = os.path.join(self.work, 'start')
        os.makedirs(start_dir)
        probe = self.config_probe(directory=exe_dir)
        self.write_ini('app.ini', SECTION + 'JvmOptions=-Dstart\n', directory=start_dir)
        self.assertEqual(self.read_back(probe, cwd=start_dir), AS_TABLE)
        self.write_ini('app.ini', SECTION + 'JvmOptions=-Dbeside\n', directory=exe_dir)
        self.assertEqual(self.read_back(probe, cwd=start_dir), dict(AS_TABLE, jvm_options='-Dbeside'))

    def test_a_name_in_a_subfolder_is_relative_to_the_executable(self):
        probe = self.config_probe('conf\\app.ini')
        self.write_ini('app.ini', SECTION + 'StdErrFile=sub.err\n', directory=os.path.join(self.work, 'conf'))
        self.assertEqual(self.read_back(probe), dict(AS_TABLE, stderr_file='sub.err', stderr_mode='1'))

    def test_an_ini_path_beyond_260_characters_is_treated_as_absent(self):
        # The directory, a backslash and the name: the system opens paths of
        # up to 259 characters; a longer one is skipped as though the file
        # were missing, and nothing is cut or overrun.
        directory = os.path.join(self.work, 'p' * (200 - len(e2e.wine_path(self.work)) - 1))
        room = 259 - len(e2e.wine_path(directory)) - 1
        for length, read in [(room, True), (room + 1, False), (room + 2, False), (room + 40, False)]:
            with self.subTest(path_length=len(e2e.wine_path(directory)) + 1 + length):
                name = ('n' * (length - 4)) + '.ini'
                probe = self.config_probe(name, directory=directory)
                self.write_ini(name, SECTION + 'JvmOptions=-Dlong\n', directory=directory)
                expected = dict(AS_TABLE, jvm_options='-Dlong') if read else AS_TABLE
                self.assertEqual(self.read_back(probe), expected)


if __name__ == '__main__':
    unittest.main()
