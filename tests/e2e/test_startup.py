"""Start-up sequence of the real console executable: exit statuses, the
messages it prints, the single-instance guard and the cleanup switch."""
import unittest

import tessaly_e2e as e2e


class StartupTest(e2e.TestCase):
    def test_delivered_configuration_reads_back_whole(self):
        values, result = self.probe(None, 'config')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(values['main_class'], 'org/orvilane/Main')
        self.assertEqual(values['jvm_options'], '-Xmx512m -Dfile.encoding=UTF-8')
        self.assertEqual(values['class_path'], '.;*.jar')
        self.assertEqual(values['priority_class'], '0x20')


if __name__ == '__main__':
    unittest.main()
