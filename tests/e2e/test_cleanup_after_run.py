"""Where a run starts the cleanup process, end to end: the real executables
with embedded files, run with the stand-in runtime; the copies go after the
launcher's end when the console kind's `main` returns or the exit hook ends
the process, and stay after a windowed kind's normal end or with the flag
off."""
import os
import shutil
import unittest

import embedded_support as es
import tessaly_e2e as e2e

STANDIN = os.environ.get('TESSALY_STANDIN_JVM',
                         os.path.join(e2e.BUILD_DIR, 'tests', 'standin_jvm', 'jvm.dll'))
FILES = [('a.jar', es.T2020, b'a bytes'), ('b.jar', es.T1990, b'b bytes')]


class CleanupAfterRunTest(e2e.TestCase):
    def run_app(self, name, kind, main_class, args, delete='1', status=0):
        """Runs a launcher of its own folder whose copies go to a folder
        beside it (extraction location 1); returns that folder. Names are
        short: with the scrambled main class and a temporary copy's name, the
        path must fit Windows' limit from a deep checkout."""
        directory = os.path.join(self.work, name)
        cfg = es.configuration(FILES, extract_location='1', delete_extracted_files=delete, jre_search_order='0',
                               jvm_path_list=e2e.wine_path(STANDIN), main_class=main_class)
        exe = self.launcher(cfg, kind=kind, directory=directory)
        result = self.run_exe(exe, args, cwd=directory)
        self.assertEqual(e2e.exit_status(result.returncode), status, result.stderr)
        # The folder is named after the stored (scrambled) main class.
        return os.path.join(directory, e2e.tessaly_config.scramble(main_class))

    def test_copies_go_after_a_console_end_or_the_exit_hook_only(self):
        # First the runs that must leave their copies, then the ones whose
        # cleanup is awaited: a cleanup process the first ones had started
        # would have ended by then as well. The flag-off runs differ from
        # the others in the flag alone, so their copies show that every run
        # extracted.
        stays = [
            self.run_app('w-end', 'windowed', 'tessaly.test.PrintArgs', ['x']),
            self.run_app('off', 'console', 'tessaly.test.PrintArgs', ['x'], delete='0'),
            self.run_app('off-exit', 'windowed', 'tessaly.test.Exit', ['3'], delete='0', status=3),
        ]
        goes = [
            self.run_app('c-end', 'console', 'tessaly.test.PrintArgs', ['x']),
            self.run_app('w-exit', 'windowed', 'tessaly.test.Exit', ['3'], status=3),
        ]
        for folder in goes:
            self.assertTrue(e2e.wait_for(lambda: not os.path.exists(folder), 40), folder)
        for folder in stays:
            self.assertEqual(sorted(os.listdir(folder)), ['a.jar', 'b.jar'], folder)

    def test_copies_held_in_the_temporary_directory_go_after_the_launchers_end(self):
        # The delivered location: the launcher holds its copies until it
        # ends, and the cleanup it starts holds none of them.
        directory, folder = es.temporary_folder('tessaly.test.PrintProperties')
        shutil.rmtree(folder, True)
        self.addCleanup(shutil.rmtree, folder, True)
        cfg = es.configuration(FILES, extract_location='2', delete_extracted_files='1', jre_search_order='0',
                               jvm_path_list=e2e.wine_path(STANDIN), main_class='tessaly.test.PrintProperties')
        result = self.run_exe(self.launcher(cfg), ['java.class.path'])
        self.assertEqual((result.returncode, result.stderr), (0, ''))
        # Extracted and handed to the runtime, then gone.
        self.assertIn('%s\\a.jar;%s\\b.jar' % (directory, directory), result.stdout)
        self.assertTrue(e2e.wait_for(lambda: not os.path.exists(folder), 40), folder)

if __name__ == '__main__':
    unittest.main()
