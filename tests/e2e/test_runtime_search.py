"""The Java runtime search against Wine's real registry (64-bit view),
seeded per test, through the probe's `runtime` command."""
import os
import unittest

import tessaly_e2e as e2e

# The search reads JAVA_HOME; only the tests that mean to set it do.
os.environ.pop('JAVA_HOME', None)

KEYS = [
    r'Software\JavaSoft\Java Runtime Environment',
    r'Software\IBM\Java2 Runtime Environment',
    r'Software\JRockit\Java Runtime Environment',
    r'Software\JavaSoft\Java Development Kit',
    r'Software\IBM\Java Development Kit',
    r'Software\JRockit\Java Development Kit',
]
VENDOR_KEYS = [r'Software\JavaSoft', r'Software\IBM', r'Software\JRockit', r'Software\Wow6432Node\JavaSoft']
RUNTIME_LIB = '<RuntimeLib>'


def reg_string(text):
    return '"%s"' % text.replace('\\', '\\\\').replace('"', '\\"')


def seed(keys):
    """Imports {key path: {value name: text}} under HKEY_LOCAL_MACHINE."""
    lines = ['REGEDIT4', '']
    for key, values in keys.items():
        lines.append('[HKEY_LOCAL_MACHINE\\%s]' % key)
        lines.extend('%s=%s' % (reg_string(name), reg_string(value)) for name, value in values.items())
        lines.append('')
    e2e.reg_import('\n'.join(lines) + '\n')


def clear_vendor_keys():
    for key in VENDOR_KEYS:
        e2e.reg_delete('HKLM\\' + key)


class RuntimeSearchTest(e2e.TestCase):
    def setUp(self):
        super().setUp()
        clear_vendor_keys()

    def tearDown(self):
        clear_vendor_keys()

    def file(self, relative):
        path = os.path.join(self.work, relative.replace('\\', '/'))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(b'MZ')
        return e2e.wine_path(path)

    def home(self, relative):
        path = os.path.join(self.work, relative)
        os.makedirs(path, exist_ok=True)
        return e2e.wine_path(path)

    def search(self, order, jvm_path_list='', extra_env=None, args=()):
        values, result = self.probe(e2e.configuration(jre_search_order=order, jvm_path_list=jvm_path_list),
                                    'runtime', args, extra_env=extra_env)
        self.assertEqual(result.returncode, 0, result.stderr)
        values['stdout'] = result.stdout
        return values

    def test_each_method_tries_its_keys_and_sub_paths(self):
        rows = [  # order, key, the file that exists, found, sub-path in force afterwards
            ('1', 0, RUNTIME_LIB, True, '<none>'),
            ('1', 1, RUNTIME_LIB, True, '<none>'),
            ('1', 2, RUNTIME_LIB, True, '<none>'),
            ('1', 3, RUNTIME_LIB, False, '<none>'),
            ('1', 0, r'jre\bin\client\jvm.dll', False, '<none>'),
            ('2', 3, r'jre\bin\client\jvm.dll', True, r'jre\bin\client\jvm.dll'),
            ('2', 5, r'jre\bin\jrockit\jvm.dll', True, r'jre\bin\jrockit\jvm.dll'),
            ('3', 3, r'jre\bin\server\jvm.dll', True, r'jre\bin\server\jvm.dll'),
            ('4', 4, r'jre\bin\classic\jvm.dll', True, r'jre\bin\classic\jvm.dll'),
            ('31', 1, r'jre\bin\server\jvm.dll', True, r'jre\bin\server\jvm.dll'),
            ('9x1', 2, RUNTIME_LIB, True, '<none>'),
        ]
        for n, (order, key, existing, found, subpath) in enumerate(rows):
            with self.subTest(order=order, key=KEYS[key], file=existing):
                clear_vendor_keys()
                home = self.home('jdk%d' % n)
                runtime_lib = os.path.join(self.work, 'lib%d' % n, 'jvm.dll')
                seed({KEYS[key] + r'\1.6': {'JavaHome': home, 'RuntimeLib': e2e.wine_path(runtime_lib)}})
                expected = (self.file(r'lib%d\jvm.dll' % n) if existing == RUNTIME_LIB
                            else self.file('jdk%d\\%s' % (n, existing)))
                values = self.search(order)
                self.assertEqual(values['found'], '1' if found else '0')
                self.assertEqual(values['path'], expected if found else '')
                self.assertEqual(values['default_jvm_subpath'], subpath)

    def test_current_version_first_then_again_among_the_subkeys(self):
        key = KEYS[0]
        seed({key: {'CurrentVersion': '1.7'},
              key + r'\1.6': {'RuntimeLib': self.file(r'six\jvm.dll')},
              key + r'\1.7': {'RuntimeLib': self.file(r'seven\jvm.dll')}})
        self.assertEqual(self.search('1')['path'], e2e.wine_path(os.path.join(self.work, 'seven', 'jvm.dll')))

        # Nothing exists: 1.6 is tried first, then 1.4 (filtered), 1.5 and
        # 1.6 again, so the Java home left behind is 1.6's, not 1.5's.
        clear_vendor_keys()
        seed({key: {'CurrentVersion': '1.6'},
              key + r'\1.4': {'JavaHome': self.home('h14')},
              key + r'\1.5': {'JavaHome': self.home('h15')},
              key + r'\1.6': {'JavaHome': self.home('h16')}})
        values = self.search('1')
        self.assertEqual(values['found'], '0')
        self.assertEqual(values['registry_java_home'], e2e.wine_path(os.path.join(self.work, 'h16')))

    def test_version_filter(self):
        key = KEYS[0]
        seed({key + '\\' + name: {'RuntimeLib': self.file(name + r'\jvm.dll')}
              for name in ('1.10', '1.4.2', '1.5.0', '2.0', '1')})
        values = self.search('1')
        self.assertEqual(values['path'], e2e.wine_path(os.path.join(self.work, '1.5.0', 'jvm.dll')))

    def test_runtime_lib_alone_and_java_home_alone(self):
        seed({KEYS[0] + r'\1.6': {'JavaHome': '', 'RuntimeLib': self.file(r'rt\jvm.dll')}})
        values = self.search('012345')
        self.assertEqual((values['found'], values['registry_java_home']), ('1', ''))

        # A runtime key's version with only a JavaHome: the delivered order
        # reaches method "1" before any sub-path is in force.
        clear_vendor_keys()
        home = self.home('jre')
        self.file(r'jre\jre\bin\client\jvm.dll')
        seed({KEYS[0] + r'\1.6': {'JavaHome': home, 'RuntimeLib': home + r'\missing.dll'}})
        values = self.search('012345')
        self.assertEqual((values['found'], values['registry_java_home']), ('0', home))
        self.assertEqual(values['default_jvm_subpath'], r'jre\bin\classic\jvm.dll')

    def test_path_list_is_cut_by_method_zero(self):
        self.file(r'bin\client\jvm.dll')
        values = self.search('0', jvm_path_list=r'a.dll;bin\client\jvm.dll')
        self.assertEqual((values['found'], values['path']), ('1', r'bin\client\jvm.dll'))
        self.assertEqual(values['jvm_path_list'], 'a.dll')

        os.remove(os.path.join(self.work, 'bin', 'client', 'jvm.dll'))
        home = self.home('jdk')
        seed({KEYS[0] + r'\1.6': {'JavaHome': home}})
        self.file(r'jdk\a.dll')
        self.file(r'jdk\a.dll;bin\client\jvm.dll')
        values = self.search('01', jvm_path_list=r'a.dll;bin\client\jvm.dll')
        self.assertEqual(values['path'], home + r'\a.dll')
        values = self.search('10', jvm_path_list=r'a.dll;bin\client\jvm.dll')
        self.assertEqual(values['path'], home + r'\a.dll;bin\client\jvm.dll')
        self.assertEqual(values['jvm_path_list'], r'a.dll;bin\client\jvm.dll')

    def test_java_home_in_quotes_is_shown_and_taken(self):
        jdk = self.home('my jdk')
        candidate = jdk + r'\jre\bin\client\jvm.dll'
        values = self.search('5', extra_env={'JAVA_HOME': '"%s"' % jdk})
        self.assertEqual(values['found'], '0')
        self.assertEqual(values['stdout'].splitlines()[0], candidate)
        self.file(r'my jdk\jre\bin\client\jvm.dll')
        values = self.search('5', extra_env={'JAVA_HOME': '"%s"' % jdk})
        self.assertEqual((values['found'], values['path']), ('1', candidate))
        self.assertEqual(values['stdout'].splitlines()[0], candidate)

    def test_registry_java_home_outlives_a_later_success(self):
        home = self.home('registry-jdk')
        seed({KEYS[0] + r'\1.6': {'JavaHome': home}})
        env_jdk = self.home('env-jdk')
        self.file(r'env-jdk\jre\bin\client\jvm.dll')
        values = self.search('15', extra_env={'JAVA_HOME': env_jdk})
        self.assertEqual(values['path'], env_jdk + r'\jre\bin\client\jvm.dll')
        self.assertEqual(values['registry_java_home'], home)

    def test_the_32_bit_view_is_not_searched(self):
        key = r'Software\Wow6432Node\JavaSoft\Java Runtime Environment\1.6'
        seed({key: {'RuntimeLib': self.file('jvm.dll')}})
        values, _ = self.probe(None, 'registry', ['exists', 'HKLM', key])
        self.assertEqual(values['exists'], '1')
        self.assertEqual(self.search('1')['found'], '0')

    def test_texts_too_long_for_their_areas(self):
        # A JavaHome of 300 characters does not fit its area: no Java home.
        seed({KEYS[3] + r'\1.6': {'JavaHome': 'C:\\' + 'j' * 297}})
        values = self.search('2')
        self.assertEqual((values['found'], values['registry_java_home']), ('0', ''))
        # A JavaHome whose candidate is longer than the result area.
        clear_vendor_keys()
        home = 'C:\\' + 'k' * 250
        seed({KEYS[3] + r'\1.6': {'JavaHome': home}})
        values = self.search('2')
        self.assertEqual((values['found'], values['registry_java_home']), ('0', home))
        # A JAVA_HOME of 300 characters is shown whole, never overflowed.
        long_home = 'C:\\' + 'e' * 297
        values = self.search('5', extra_env={'JAVA_HOME': long_home})
        self.assertEqual(values['found'], '0')
        self.assertEqual(values['stdout'].splitlines()[0], long_home + r'\jre\bin\client\jvm.dll')


if __name__ == '__main__':
    unittest.main()
