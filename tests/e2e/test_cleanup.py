"""The cleanup process: the real executable in its cleanup mode waits for the
launcher's process (a probe stands in for a launcher that keeps running),
then deletes the extracted copies and their folder; and the probe starts the
cleanup copy of itself as the launcher does at its end."""
import os
import shutil
import time
import unittest

import embedded_support as es
import tessaly_e2e as e2e

SWITCH = '-kqremovetemporaryjarfiles'
FILES = [('a.jar', es.T2020, b'a bytes'), ('b.jar', es.T1990, b'b bytes')]


class CleanupTest(e2e.TestCase):
    def prepare(self, location, files=FILES):
        """A launcher stamped with `files` at `location`, its first start
        done; returns the launcher and the Linux path of its copies' folder."""
        cfg = es.configuration(files, extract_location=location)
        if location == '2':
            # Made anew by the first start, as a start's own.
            es.clear_temporary_folder(self, es.temporary_folder(cfg=cfg)[1])
        exe = self.launcher(cfg)
        result = self.run_exe(exe)
        # No Java runtime is found: the launch ends with -1 after extracting.
        self.assertEqual((e2e.exit_status(result.returncode), result.stderr),
                         (-1, 'Unable to locate suitable Java Runtime Environment on this machine.\n'))
        values, _ = self.probe(cfg, 'config')
        directory = values['extract_directory']
        if directory.startswith('.'):
            folder = os.path.join(self.work, *directory.split('\\')[1:])
        else:
            folder = es.linux_path(directory)
        for name, _, data in files:
            self.assertEqual(es.read(os.path.join(folder, name)), data)
        return exe, folder

    def test_cleanup_waits_for_the_launcher_then_deletes_the_copies_and_the_folder(self):
        exe, folder = self.prepare('2')
        launcher, pid = es.hold(self)
        cleanup = self.start_exe(exe, [SWITCH, str(pid)])
        time.sleep(1.5)
        self.assertIsNone(cleanup.poll(), 'the cleanup did not wait')
        self.assertEqual(sorted(os.listdir(folder)), ['a.jar', 'b.jar'])
        self.release(launcher)
        result, waited = es.elapsed(lambda: self.finish(cleanup, timeout=e2e.EVENT_LIMIT))
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, '', ''))
        self.assertLess(waited, 25)   # woken by the end, well before its 30 s time-out
        self.assertFalse(os.path.exists(folder))

    def test_launcher_spawns_a_detached_copy_of_itself_with_its_process_id(self):
        # Location 1 with another directory current: the copies are found
        # from the executable's directory all the same. The launcher has a
        # console; the copy neither shares it nor gets one, so no console
        # window comes up at the end of a run.
        exe, folder = self.prepare('1')
        probe = os.path.join(self.work, 'tessaly-probe.exe')
        elsewhere = os.path.join(self.work, 'elsewhere')
        os.makedirs(elsewhere)
        log = os.path.join(self.work, 'cleanup.log')
        launcher, pid = es.hold(self, exe=probe, command='spawn_cleanup', cwd=elsewhere,
                                extra_env={'TESSALY_PROBE_CLEANUP_LOG': e2e.wine_path(log)})
        self.assertTrue(e2e.wait_for(lambda: os.path.exists(log) and es.read(log).count(b'\n') == 2, timeout=e2e.EVENT_LIMIT),
                        'the copy did not start')
        self.assertEqual(es.read(log).decode('cp1252').splitlines(),
                         ['"%s" %s %d' % (e2e.wine_path(probe), SWITCH, pid), 'console=0 console_window=0'])
        time.sleep(1.0)
        self.assertEqual(sorted(os.listdir(folder)), ['a.jar', 'b.jar'])   # still waiting
        self.release(launcher)
        self.assertTrue(e2e.wait_for(lambda: not os.path.exists(folder), timeout=25), "the copies stayed")
        self.assertTrue(os.path.exists(exe))

    def test_no_wait_when_the_process_cannot_be_opened(self):
        # Location 0: the copies beside the executable go, its directory stays.
        exe, folder = self.prepare('0')
        elsewhere = os.path.join(self.work, 'elsewhere')
        os.makedirs(elsewhere)
        for pid in ('not-a-number', '0', '4000000'):
            with self.subTest(pid=pid):
                for name, stamp, data in FILES:
                    es.write(os.path.join(folder, name), data)
                result, took = es.elapsed(lambda: self.run_exe(exe, [SWITCH, pid], cwd=elsewhere))
                self.assertEqual((result.returncode, result.stderr), (0, ''))
                self.assertLess(took, 25)   # no 30 s wait
                self.assertFalse(any(os.path.exists(os.path.join(folder, n)) for n, _, _ in FILES))
                self.assertTrue(os.path.exists(exe))

    def test_switch_with_one_more_argument_is_an_ordinary_launch(self):
        exe, folder = self.prepare('1')
        shutil.rmtree(folder)
        result = self.run_exe(exe, [SWITCH, '0', 'more'])
        self.assertEqual(e2e.exit_status(result.returncode), -1)
        self.assertEqual(sorted(os.listdir(folder)), ['a.jar', 'b.jar'])   # extracted again, not removed

    def test_delivered_build_deletes_nothing_and_removes_no_folder(self):
        # The delivered main class's folder, made by a build that carries a file.
        exe, folder = self.prepare('2', [('a.jar', 1, b'a')])
        os.remove(os.path.join(folder, 'a.jar'))
        delivered = self.launcher(name='Delivered.exe')
        result = self.run_exe(delivered, [SWITCH, '0'])
        self.assertEqual((result.returncode, result.stderr), (0, ''))
        self.assertTrue(os.path.isdir(folder))

    def test_folder_open_to_others_is_left_with_all_it_holds(self):
        # A start's copies in a folder that has since let others in: it may
        # be theirs to use as well, and is neither emptied nor removed.
        for mode in (0o777, 0o755):
            with self.subTest(mode=oct(mode)):
                exe, folder = self.prepare('2')
                os.chmod(folder, mode)
                before = es.tree(folder)
                result = self.run_exe(exe, [SWITCH, '0'])
                self.assertEqual((result.returncode, result.stderr), (0, ''))
                self.assertEqual(os.stat(folder).st_mode & 0o777, mode)
                self.assertEqual(es.tree(folder), before)
                self.assertEqual(es.aside_folders(folder), [])

    def test_launcher_that_outlives_the_wait_keeps_its_open_copies(self):
        exe, folder = self.prepare('2')
        launcher, pid = es.hold(self, held=os.path.join(folder, 'a.jar'))
        result, waited = es.elapsed(lambda: self.run_exe(exe, [SWITCH, str(pid)], timeout=90))
        self.assertEqual((result.returncode, result.stderr), (0, ''))
        self.assertGreater(waited, 29)
        self.assertLess(waited, 85)
        self.assertEqual(os.listdir(folder), ['a.jar'])   # the held copy and so the folder stay
        self.release(launcher)


if __name__ == '__main__':
    unittest.main()
