"""Starts that race on the extraction of a large archive, and starts killed
while they write it: every `main` (the stand-in runtime's HashClassPath,
which reads each archive on its class path) must find the archive whole,
with the embedded bytes, and no temporary copy may stay behind or reach the
class path.

Kept lean for CI; more rounds and a larger archive by hand:
    TESSALY_RACE_ROUNDS=30 TESSALY_RACE_MIB=200 python3 -m unittest -v test_extraction_race
"""
import os
import random
import shutil
import unittest
import zlib

import embedded_support as es
import tessaly_e2e as e2e

STANDIN = os.environ.get('TESSALY_STANDIN_JVM',
                         os.path.join(e2e.BUILD_DIR, 'tests', 'standin_jvm', 'jvm.dll'))
ROUNDS = int(os.environ.get('TESSALY_RACE_ROUNDS', '2'))
SIZE = int(os.environ.get('TESSALY_RACE_MIB', '32')) * 1024 * 1024
DATA = random.Random(12).randbytes(SIZE)
CRC = '%08x' % zlib.crc32(DATA)
TEMPORARY = '~kqextract-'


class ExtractionRaceTest(e2e.TestCase):
    LOCATION = '0'

    @classmethod
    def setUpClass(cls):
        # Stamped once: writing the large resource is the slow part.
        e2e.session()
        cls.stamped = os.path.join(e2e.BUILD_DIR, 'e2e', cls.__name__ + '.exe')
        os.makedirs(os.path.dirname(cls.stamped), exist_ok=True)
        shutil.copyfile(e2e.EXECUTABLES['console'], cls.stamped)
        e2e.stamp(cls.stamped, es.configuration(
            [('big.jar', es.T2020, DATA)], extract_location=cls.LOCATION, jre_search_order='0',
            jvm_path_list=e2e.wine_path(STANDIN), main_class='tessaly.test.HashClassPath'))

    @classmethod
    def tearDownClass(cls):
        os.remove(cls.stamped)

    def setUp(self):
        super().setUp()
        self.exe = os.path.join(self.work, 'Tessaly.exe')
        shutil.copyfile(self.stamped, self.exe)
        self.folder, self.class_path_entry = self.work, '.\\big.jar'
        self.copy = os.path.join(self.folder, 'big.jar')

    def temporaries(self):
        return sorted(n for n in os.listdir(self.folder) if n.startswith(TEMPORARY))

    def check_main_saw_the_whole_archive(self, result):
        self.assertEqual(result.returncode, 0, result)
        lines = result.stdout.splitlines()
        class_path = next(line for line in lines if line.startswith('classpath='))
        self.assertNotIn(TEMPORARY, class_path)
        jars = [line for line in lines if line.startswith('jar=')]
        # The scan of "." and the extracted path both name a copy beside the
        # executable; only the extracted path one in the temporary directory.
        times = 2 if self.folder == self.work else 1
        self.assertEqual(jars, ['jar=%s size=%d crc=%s' % (self.class_path_entry, SIZE, CRC)] * times,
                         result.stdout[:2000])

    def check_copy(self):
        self.assertEqual(os.path.getsize(self.copy), SIZE)
        self.assertEqual('%08x' % zlib.crc32(es.read(self.copy)), CRC)
        self.assertEqual(es.filetime(self.copy), es.T2020)

    def test_starts_racing_on_the_extraction(self):
        for round in range(ROUNDS):
            with self.subTest(round=round):
                # No copy yet, or an out-of-date one that every start rewrites.
                if os.path.exists(self.copy):
                    os.remove(self.copy)
                if round % 2 == 1:
                    es.write(self.copy, DATA[:SIZE // 2])
                    es.set_filetime(self.copy, es.T2001)
                starts = [self.start_exe(self.exe) for _ in range(3)]
                for proc in starts:
                    self.check_main_saw_the_whole_archive(self.finish(proc, timeout=120))
                self.check_copy()
                self.assertEqual(self.temporaries(), [])

    def test_start_killed_while_it_writes(self):
        moments = [
            ('its temporary appears', lambda temps: temps),
            ('its temporary is half written',
             lambda temps: any(self.size(t) >= SIZE // 2 for t in temps)),
            ('the copy is in place', lambda temps: os.path.exists(self.copy)),
        ]
        for what, reached in moments:
            with self.subTest(what):
                if os.path.exists(self.copy):
                    os.remove(self.copy)
                victim = self.start_exe(self.exe)
                # Killed at that moment, or as soon after it as the poll sees.
                e2e.wait_for(lambda: reached(self.temporaries()) or victim.poll() is not None,
                             timeout=60, interval=0.001)
                victim.kill()
                self.finish(victim)
                # Whatever it left: no copy, or a whole one.
                if os.path.exists(self.copy):
                    self.check_copy()
                self.check_main_saw_the_whole_archive(self.run_exe(self.exe, timeout=120))
                self.check_copy()
                self.assertEqual(self.temporaries(), [])

    def size(self, name):
        try:
            return os.path.getsize(os.path.join(self.folder, name))
        except OSError:
            return 0


class TemporaryDirectoryRaceTest(ExtractionRaceTest):
    """The same in the temporary directory, where each start holds the copy
    it verified until it ends: starts verify it side by side, and the
    runtime reads it all the same."""
    LOCATION = '2'

    def setUp(self):
        super().setUp()
        directory, self.folder = es.temporary_folder('tessaly.test.HashClassPath')
        self.class_path_entry = directory + '\\big.jar'
        es.clear_temporary_folder(self, self.folder)
        # As a start made it: one that let others in would be set aside.
        es.private_folder(self.folder)
        self.copy = os.path.join(self.folder, 'big.jar')

    def tearDown(self):
        self.assertEqual(es.aside_folders(self.folder), [])
        super().tearDown()


if __name__ == '__main__':
    unittest.main()
