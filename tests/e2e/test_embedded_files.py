"""Extraction of the embedded files by the real console executable: where the
copies go, which copies are left alone, what the class path gets, and what a
failed or damaged extraction reports. The probe's `config` command reads the
class path and the other values that the launcher keeps."""
import os
import shutil
import unittest
import zlib

import embedded_support as es
import tessaly_e2e as e2e

WRITE_ERROR = 'Error writing to file/directory: '
ACCESS_ERROR = 'Error accessing file/directory: '
SWITCH = '-kqremovetemporaryjarfiles'
TEMPORARY = '~kqextract-'
STANDIN = os.environ.get('TESSALY_STANDIN_JVM',
                         os.path.join(e2e.BUILD_DIR, 'tests', 'standin_jvm', 'jvm.dll'))
# A launch in these tests finds no Java runtime after the extraction.
NO_RUNTIME = 'Unable to locate suitable Java Runtime Environment on this machine.\n'
FILES = [('app.jar', es.T2020, b'PK\x03\x04 app'), ('lib.jar', es.T1990, b'PK\x03\x04 library bytes')]
# SYSTEM and the Administrators: the accounts beside the launcher's own that
# its folder lets in.
SYSTEM, ADMINISTRATORS, EVERYONE = 'S-1-5-18', 'S-1-5-32-544', 'S-1-1-0'
NOBODY = 65534


class Launches(e2e.TestCase):
    """Runs of the launcher and the probe's view of what they extracted."""

    def start(self, cfg, args=()):
        """Runs the launcher (stamped with `cfg` once) and checks that it got
        through loading to its usual end: no JVM host yet, so status -1."""
        exe = os.path.join(self.work, 'Tessaly.exe')
        if getattr(self, '_stamped', None) is not cfg:
            self.launcher(cfg)
            self._stamped = cfg
        result = self.run_exe(exe, args)
        self.assertEqual(e2e.exit_status(result.returncode), -1, result)
        return result

    def extracted(self, cfg, args=()):
        values, result = self.probe(cfg, 'config', args)
        self.assertEqual(result.returncode, 0, result)
        return values, result

    def temp_folder(self, cfg):
        """Linux path of the folder that location 2 uses for `cfg`, found by a
        probe run, then cleared (es.clear_temporary_folder)."""
        values, _ = self.extracted(cfg)
        path = es.linux_path(values['extract_directory'])
        es.clear_temporary_folder(self, path)
        return path


class EmbeddedFilesTest(Launches):
    def test_first_start_extracts_into_each_location(self):
        for location in ('0', '1', '2', '-1'):
            with self.subTest(location=location):
                shutil.rmtree(self.work)
                os.makedirs(self.work)
                cfg = es.configuration(FILES, extract_location=location)
                hexname = cfg.strings[1200]
                if location == '0':
                    folder, directory = self.work, '.'
                elif location == '1':
                    folder, directory = os.path.join(self.work, hexname), '.\\' + hexname
                else:
                    folder = self.temp_folder(cfg)
                    directory = None
                result = self.start(cfg)
                self.assertEqual(result.stderr, NO_RUNTIME)
                for name, stamp, data in FILES:
                    self.assertEqual(es.read(os.path.join(folder, name)), data)
                    self.assertEqual(es.filetime(os.path.join(folder, name)), stamp)
                values, _ = self.extracted(cfg)
                if directory is None:
                    self.assertRegex(values['extract_directory'], r'^C:\\users\\[^\\]+\\Temp\\' + hexname + '$')
                    directory = values['extract_directory']
                self.assertEqual(values['extract_directory'], directory)
                self.assertEqual(values['class_path'],
                                 '.;*.jar;%s\\app.jar;%s\\lib.jar' % (directory, directory))
                self.assertEqual(values['embedded_file_count'], '2')

    def test_location_0_gives_the_documented_paths(self):
        cfg = es.configuration([('app.jar', es.T2020, b'jar')], extract_location='0')
        self.assertEqual(self.start(cfg).stderr, NO_RUNTIME)
        values, _ = self.extracted(cfg)
        self.assertEqual(values['class_path'], '.;*.jar;.\\app.jar')
        self.assertEqual(values['extract_directory'], '.')

    def test_second_start_rewrites_nothing_even_when_contents_differ(self):
        cfg = es.configuration(FILES, extract_location='0')
        self.start(cfg)
        app, lib = os.path.join(self.work, 'app.jar'), os.path.join(self.work, 'lib.jar')
        # Same size and time, other bytes: still counts as up to date.
        es.write(app, b'X' * len(FILES[0][2]))
        es.set_filetime(app, es.T2020)
        before = {p: os.stat(p) for p in (app, lib)}
        self.assertEqual(self.start(cfg).stderr, NO_RUNTIME)
        for path, st in before.items():
            after = os.stat(path)
            self.assertEqual((after.st_ino, after.st_mtime_ns, after.st_ctime_ns),
                             (st.st_ino, st.st_mtime_ns, st.st_ctime_ns), path)
        self.assertEqual(es.read(app), b'X' * len(FILES[0][2]))
        self.assertEqual(es.read(lib), FILES[1][2])

    def test_copy_of_other_size_or_time_is_rewritten(self):
        cfg = es.configuration(FILES, extract_location='0')
        app = os.path.join(self.work, 'app.jar')
        size = len(FILES[0][2])
        for what, data, stamp in [('longer', b'Y' * (size + 1), es.T2020), ('shorter', b'Y', es.T2020),
                                  ('newer', b'Y' * size, es.T2020 + 1), ('older', b'Y' * size, es.T2001)]:
            with self.subTest(what):
                es.write(app, data)
                es.set_filetime(app, stamp)
                self.assertEqual(self.start(cfg).stderr, NO_RUNTIME)
                self.assertEqual(es.read(app), FILES[0][2])
                self.assertEqual(es.filetime(app), es.T2020)

    def test_copy_held_open_by_another_process_is_used_as_it_is(self):
        cfg = es.configuration(FILES, extract_location='0')
        self.start(cfg)
        app = os.path.join(self.work, 'app.jar')
        es.write(app, b'stale copy')
        es.set_filetime(app, es.T2001)
        es.hold(self, held=app)
        self.assertEqual(self.start(cfg).stderr, NO_RUNTIME)
        values, result = self.extracted(cfg)
        self.assertEqual(result.stderr, '')
        self.assertEqual(values['class_path'], '.;*.jar;.\\app.jar;.\\lib.jar')
        self.assertEqual(es.read(app), b'stale copy')
        self.assertEqual(es.filetime(app), es.T2001)

    def test_failure_at_the_third_of_five_files(self):
        names = ['a.jar', 'b.jar', 'missing\\c.jar', 'd.jar', 'e.jar']
        cfg = es.configuration(raw=es.encode_embedded([(n, es.T2020, n.encode()) for n in names]),
                               extract_location='0')
        result = self.start(cfg)
        self.assertTrue(result.stderr.startswith(WRITE_ERROR + '.\\missing\\c.jar\n\nReason: '), result.stderr)
        reason = result.stderr.split('Reason: ', 1)[1].strip()
        self.assertTrue(reason and not reason.startswith('Unknown error'), reason)
        self.assertEqual(sorted(n for n in os.listdir(self.work) if n.endswith('.jar')), ['a.jar', 'b.jar'])
        values, _ = self.extracted(cfg)
        self.assertEqual(values['class_path'], '.;*.jar')
        self.assertEqual(values['embedded_file_count'], '5')

    def test_install_and_uninstall_switches_skip_the_extraction(self):
        cfg = es.configuration([('app.jar', es.T2020, b'jar')], extract_location='0')
        app = os.path.join(self.work, 'app.jar')
        for switch, extracted in [('-install', False), ('-uninstall', False),
                                  ('-startlauncherinservicemode', True), ('-Install', True)]:
            with self.subTest(switch):
                if os.path.exists(app):
                    os.remove(app)
                self.start(cfg, [switch])
                self.assertEqual(os.path.exists(app), extracted)
                values, _ = self.extracted(cfg, [switch])
                self.assertEqual(values['embedded_file_count'], '1' if extracted else '0')
                self.assertEqual(values['extract_directory'], '.' if extracted else '<unset>')

    def test_delivered_build_extracts_nothing(self):
        values, _ = self.extracted(None)
        self.assertEqual((values['class_path'], values['extract_directory'], values['embedded_file_count']),
                         ('.;*.jar', '<unset>', '0'))

    def test_damaged_resource_writes_nothing_and_says_so(self):
        two = es.encode_embedded([('a.jar', es.T2020, b'a'), ('b.jar', es.T2020, b'bb')])
        cases = [
            ('header of two bytes', b'\x01\x00', '0', ''),
            ('count larger than the entries', es.encode_embedded([('a.jar', es.T2020, b'a')], count=3), '3', ''),
            ('data past the end', two[:-1], '2', '\\b.jar'),
            ('name without its zero byte', es.encode_embedded([('a.jar', es.T2020, b'a')], count=2) + b'b.jar',
             '2', ''),
            ('parent directory', es.encode_embedded([('a.jar', 1, b'a'), ('..\\evil.jar', 1, b'x')]), '2',
             '\\..\\evil.jar'),
            ('rooted name', es.encode_embedded([('\\evil.jar', 1, b'x')]), '1', '\\\\evil.jar'),
            ('drive', es.encode_embedded([('C:evil.jar', 1, b'x')]), '1', '\\C:evil.jar'),
            ('device name', es.encode_embedded([('CON', 1, b'x')]), '1', '\\CON'),
            ('device name with a zero', es.encode_embedded([('com0.jar', 1, b'x')]), '1', '\\com0.jar'),
            ('the same name twice', es.encode_embedded([('a.jar', 1, b'a'), ('b.jar', 1, b'b'), ('A.JAR.', 1, b'x')]),
             '3', '\\A.JAR.'),
            ('name of 261 characters', es.encode_embedded([('n' * 261, 1, b'x')]), '1', ''),
        ]
        for what, resource, count, subject in cases:
            with self.subTest(what):
                cfg = es.configuration(raw=resource, extract_location='1')
                folder = os.path.join(self.work, cfg.strings[1200])
                result = self.start(cfg)
                self.assertTrue(result.stderr.startswith(
                    WRITE_ERROR + '.\\' + cfg.strings[1200] + subject + '\n\nReason: '), result.stderr)
                self.assertFalse(os.path.exists(folder))
                self.assertFalse(os.path.exists(os.path.join(self.work, 'evil.jar')))
                values, _ = self.extracted(cfg)
                self.assertEqual(values['class_path'], '.;*.jar')
                self.assertEqual(values['embedded_file_count'], count)
                self.assertEqual(values['extract_directory'], '<unset>')

    def test_count_of_zero_or_less_means_no_entries(self):
        for count in (0, -1):
            with self.subTest(count=count):
                cfg = es.configuration(raw=es.encode_embedded([('a.jar', es.T2020, b'a')], count=count),
                                       extract_location='1')
                self.assertEqual(self.start(cfg).stderr, NO_RUNTIME)
                self.assertEqual(os.listdir(os.path.join(self.work, cfg.strings[1200])), [])
                values, _ = self.extracted(cfg)
                self.assertEqual((values['class_path'], values['embedded_file_count'], values['extract_directory']),
                                 ('.;*.jar', str(count), '.\\' + cfg.strings[1200]))

    def test_copy_whose_full_path_passes_the_limit_is_never_written_nor_left_behind(self):
        # Windows' calls refuse a full path of 260 characters (MAX_PATH
        # counts the NUL), where Wine writes through the shorter relative
        # path: the launcher refuses it itself, so that the cleanup, which
        # judges the same full path, deletes every copy a start wrote.
        hexname = e2e.configuration().strings[1200]
        for over in (260, 261):
            with self.subTest(full_length=over):
                # The executable's folder deep enough that the copies' folder has about 200 characters.
                directory = os.path.join(self.work, str(over))
                while len(e2e.wine_path(directory)) + 1 + len(hexname) < 200:
                    directory = os.path.join(directory, 'd' * 20)
                folder = os.path.join(directory, hexname)
                room = 259 - len(e2e.wine_path(folder)) - 1
                self.assertGreater(room, 30)   # the temporary's name fits as well
                names = ['f' * room, 'o' * (room + over - 259), 'after.jar']
                cfg = es.configuration(raw=es.encode_embedded([(n, es.T2020, n.encode()) for n in names]),
                                       extract_location='1')
                exe = self.launcher(cfg, directory=directory)
                result = self.run_exe(exe)
                self.assertEqual(e2e.exit_status(result.returncode), -1, result)
                self.assertTrue(result.stderr.startswith(
                    WRITE_ERROR + '.\\' + hexname + '\\' + names[1] + '\n\nReason: '), result.stderr)
                self.assertEqual(len(e2e.wine_path(os.path.join(folder, names[1]))), over)
                self.assertEqual(os.listdir(folder), [names[0]])
                result = self.run_exe(exe, [SWITCH, '0'])
                self.assertEqual((result.returncode, result.stderr), (0, ''))
                self.assertFalse(os.path.exists(folder))

    def test_temporary_is_held_until_it_is_in_place(self):
        # Another start takes a temporary in the folder for a leftover only
        # when nobody holds it: the writer holds its own until it has moved
        # it into place. A writer held at that moment, a start runs.
        cfg = es.configuration(FILES, extract_location='0')
        writer = self.start_holding(self.launcher(cfg, kind='probe'), ['extract_held'])
        name = e2e.probe_values(self.output_so_far(writer)[0])['temporary'].split('\\')[-1]
        temporary = os.path.join(self.work, name)
        self.assertTrue(os.path.exists(temporary), name)
        self.assertEqual(self.start(cfg).stderr, NO_RUNTIME)
        self.assertTrue(os.path.exists(temporary), 'a start deleted the temporary that another was moving into place')
        result = self.release(writer)
        self.assertEqual((result.returncode, result.stderr), (0, ''))
        self.assertEqual(e2e.probe_values(result.stdout)['class_path'], '.;*.jar;.\\app.jar;.\\lib.jar')
        for name, stamp, data in FILES:
            self.assertEqual(es.read(os.path.join(self.work, name)), data)
            self.assertEqual(es.filetime(os.path.join(self.work, name)), stamp)
        self.assertEqual([n for n in os.listdir(self.work) if n.startswith(TEMPORARY)], [])

    def test_leftover_sweep_spares_a_temporary_another_start_holds(self):
        # Held as a writing start holds it (sharing the move): a plain delete
        # would succeed, and the file would go with the holder's last handle.
        cfg = es.configuration(FILES, extract_location='0')
        held = os.path.join(self.work, TEMPORARY + '4000000-0.tmp')
        left = os.path.join(self.work, TEMPORARY + '4000001-0.tmp')
        es.write(left, b'left by a start that was killed')
        holder = self.start_holding(e2e.EXECUTABLES['probe'], ['hold_temporary', e2e.wine_path(held)])
        self.assertEqual(self.start(cfg).stderr, NO_RUNTIME)
        self.assertFalse(os.path.exists(left))
        self.assertEqual(self.release(holder).returncode, 0)
        self.assertTrue(os.path.exists(held), 'the sweep deleted a temporary that another start held')
        for name, _, data in FILES:
            self.assertEqual(es.read(os.path.join(self.work, name)), data)

    def test_path_over_260_characters_is_a_write_error(self):
        name = 'n' * 259   # ".\" and the name: 261 characters
        cfg = es.configuration(raw=es.encode_embedded([('a.jar', 1, b'a'), (name, 1, b'x'), ('c.jar', 1, b'c')]),
                               extract_location='0')
        result = self.start(cfg)
        self.assertTrue(result.stderr.startswith(WRITE_ERROR + '.\\' + name + '\n\nReason: '), result.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.work, 'a.jar')))
        self.assertFalse(os.path.exists(os.path.join(self.work, 'c.jar')))

    def test_temporary_directory_too_long_or_unavailable(self):
        cfg = es.configuration([('app.jar', es.T2020, b'jar')])
        setting = es.TemporaryDirectorySetting(self)
        # A temporary directory that fits, but not with the folder name.
        deep = self.work
        while len(e2e.wine_path(deep)) < 230:
            deep = os.path.join(deep, 'd' * min(40, 230 - len(e2e.wine_path(deep))))
        os.makedirs(deep)
        directory = e2e.wine_path(deep) + '\\' + cfg.strings[1200]
        self.assertGreater(len(directory), 260)
        setting.set(e2e.wine_path(deep))
        result = self.start(cfg)
        self.assertTrue(result.stderr.startswith(ACCESS_ERROR + directory + '\n\nReason: '), result.stderr)
        self.assertEqual(os.listdir(deep), [])
        values, _ = self.extracted(cfg)
        self.assertEqual((values['extract_directory'], values['class_path']), ('<unset>', '.;*.jar'))
        # One that GetTempPathA cannot give at all.
        setting.set('C:\\' + 't' * 300)
        result = self.start(cfg)
        self.assertTrue(result.stderr.startswith(ACCESS_ERROR + 'TEMP_PATH\n\nReason: '), result.stderr)


class TemporaryDirectoryTest(Launches):
    """The temporary directory, which other accounts may write: the folder
    serves only when it has let in nobody else (one that did is set aside
    and a new one made), a copy serves only with the embedded bytes and while
    the launcher holds it, and no link there is followed. Each test has a
    main class, and so a folder, of its own."""

    def folder_of(self, cfg):
        """The Windows path of `cfg`'s folder and its Linux path, cleared of
        the probe run's copies; it goes when the test ends, a link and the
        folders set aside in its place as well."""
        values, _ = self.extracted(cfg)
        directory = values['extract_directory']
        folder = es.linux_path(directory)
        es.clear_temporary_folder(self, folder)
        # Where a rename that must fail would have put it.
        self.addCleanup(shutil.rmtree, folder + '-moved', True)
        return directory, folder

    def test_planted_copy_with_the_right_size_and_time_is_rewritten(self):
        cfg = es.configuration(FILES, main_class='t.Planted')
        _, folder = self.folder_of(cfg)
        es.private_folder(folder)   # made first; another program of this account plants the copy
        app = os.path.join(folder, 'app.jar')
        es.write(app, b'X' * len(FILES[0][2]))
        es.set_filetime(app, es.T2020)
        self.assertEqual(self.start(cfg).stderr, NO_RUNTIME)
        for name, stamp, data in FILES:
            self.assertEqual(es.read(os.path.join(folder, name)), data)
            self.assertEqual(es.filetime(os.path.join(folder, name)), stamp)

    def test_copies_and_folder_are_held_while_the_launcher_runs(self):
        cfg = es.configuration(FILES, main_class='t.Held')
        directory, folder = self.folder_of(cfg)
        for written in (True, False):   # by this start, or found and verified
            with self.subTest(written=written):
                runner = self.start_holding(self.launcher(cfg, kind='probe'), ['extract_and_hold'])
                self.assertEqual(e2e.probe_values(self.output_so_far(runner)[0])['class_path'],
                                 '.;*.jar;%s\\app.jar;%s\\lib.jar' % (directory, directory))
                lib = directory + '\\lib.jar'
                # Another program tries to write, delete and rename the copy, and to rename the folder.
                for command in (['cmd', '/c', 'echo planted> ' + lib], ['cmd', '/c', 'del', '/f', lib],
                                ['cmd', '/c', 'ren', lib, 'moved.jar'],
                                ['cmd', '/c', 'ren', directory, os.path.basename(folder) + '-moved']):
                    e2e.wine(command)
                self.assertFalse(os.path.islink(folder))
                self.assertTrue(os.path.isdir(folder), 'the folder was renamed')
                self.assertEqual(sorted(os.listdir(folder)), ['app.jar', 'lib.jar'])
                self.assertEqual(es.read(os.path.join(folder, 'lib.jar')), FILES[1][2])
                # Other starts still read and verify it; the cleanup leaves it.
                self.assertEqual(self.start(cfg).stderr, NO_RUNTIME)
                result = self.run_exe(os.path.join(self.work, 'Tessaly.exe'), [SWITCH, '0'])
                self.assertEqual((result.returncode, result.stderr), (0, ''))
                self.assertEqual(sorted(os.listdir(folder)), ['app.jar', 'lib.jar'])
                result = self.release(runner)
                self.assertEqual((result.returncode, result.stderr), (0, ''))
        # Once it has ended, a write goes through: nothing else held it.
        e2e.wine(['cmd', '/c', 'echo planted> ' + lib])
        self.assertEqual(es.read(os.path.join(folder, 'lib.jar')), b'planted\r\n')

    def test_folder_is_held_before_any_copy_is(self):
        # Held at its first move, a start holds the folder and its own
        # temporary only: the folder cannot be renamed and a link put in
        # its place all the same.
        cfg = es.configuration(FILES, main_class='t.Folder')
        directory, folder = self.folder_of(cfg)
        writer = self.start_holding(self.launcher(cfg, kind='probe'), ['extract_held'])
        e2e.wine(['cmd', '/c', 'ren', directory, os.path.basename(folder) + '-moved'])
        self.assertTrue(os.path.isdir(folder) and not os.path.islink(folder), 'the folder was renamed')
        result = self.release(writer)
        self.assertEqual((result.returncode, result.stderr), (0, ''))
        self.assertEqual(sorted(os.listdir(folder)), ['app.jar', 'lib.jar'])

    def test_copy_held_by_another_that_is_not_the_embedded_file_stops_the_extraction(self):
        cfg = es.configuration(FILES, main_class='t.Kept')
        directory, folder = self.folder_of(cfg)
        es.private_folder(folder)
        app = os.path.join(folder, 'app.jar')
        es.write(app, b'X' * len(FILES[0][2]))
        es.set_filetime(app, es.T2020)
        es.hold(self, held=app)
        result = self.start(cfg)
        self.assertTrue(result.stderr.startswith(WRITE_ERROR + directory + '\\app.jar\n\nReason: '), result.stderr)
        self.assertEqual(os.listdir(folder), ['app.jar'])
        self.assertEqual(es.read(app), b'X' * len(FILES[0][2]))
        values, _ = self.extracted(cfg)
        self.assertEqual(values['class_path'], '.;*.jar')

    def descriptor(self, path):
        """The owner and the DACL's entries ((type, flags, mask, SID) each) of
        `path` as the launcher's process reads them, and its token's user."""
        result = self.run_exe(e2e.EXECUTABLES['probe'], ['security', e2e.wine_path(path)])
        values = e2e.probe_values(result.stdout)
        self.assertEqual((result.returncode, values.get('error')), (0, None), result)
        aces = [tuple(a.split(';')) for a in values['aces'].split(',')] if values['aces'] else []
        return values['owner'], aces, values['token_user']

    def assert_private(self, path):
        """Wine shows the owner and the mode: the owner is the launcher's
        account and only its accounts are let in."""
        owner, aces, user = self.descriptor(path)
        self.assertEqual(owner, user)
        self.assertIn(user, [sid for _, _, _, sid in aces])
        self.assertLessEqual({sid for _, _, _, sid in aces}, {user, SYSTEM, ADMINISTRATORS}, aces)

    def assert_copies(self, folder):
        self.assertEqual(sorted(os.listdir(folder)), sorted(name for name, _, _ in FILES))
        for name, stamp, data in FILES:
            self.assertEqual(es.read(os.path.join(folder, name)), data)
            self.assertEqual(es.filetime(os.path.join(folder, name)), stamp)

    def test_private_folder_is_used_as_it_is_start_after_start(self):
        cfg = es.configuration(FILES, main_class='t.Made')
        _, folder = self.folder_of(cfg)
        for made_by in ('the first start', 'this account, at 0700'):
            with self.subTest(made_by=made_by):
                shutil.rmtree(folder, True)
                inodes = []
                if made_by != 'the first start':
                    es.private_folder(folder)
                    inodes.append(os.stat(folder).st_ino)
                for _ in range(3):
                    self.assertEqual(self.start(cfg).stderr, NO_RUNTIME)
                    inodes.append(os.stat(folder).st_ino)
                    self.assertEqual(es.aside_folders(folder), [])
                self.assertEqual(len(set(inodes)), 1, 'a start made the folder anew')
                self.assert_private(folder)
                self.assertEqual(os.stat(folder).st_mode & 0o007, 0)
                self.assert_copies(folder)

    def test_folder_open_to_others_is_set_aside_untouched_and_a_private_one_made(self):
        # Wine shows root's folder at 0777 as one that Everyone may write, at
        # 0755 as one that Everyone may read: another account may have opened
        # it either way, and keeps what that open was granted. A folder of
        # another account's in it and a copy of the right size and time in it
        # go along as they are: nothing in it is used, walked or changed.
        cfg = es.configuration(FILES, main_class='t.Opened')
        directory, folder = self.folder_of(cfg)
        # (mode, whether another program holds a file in it open without sharing)
        for mode, held in [(0o777, False), (0o755, False), (0o777, True)]:
            with self.subTest(mode=oct(mode), held=held):
                es.clear_temporary_folder(self, folder)
                os.makedirs(os.path.join(folder, 'sub'))
                es.write(os.path.join(folder, 'sub', 'other.txt'), b'x')
                os.chmod(os.path.join(folder, 'sub', 'other.txt'), 0o666)
                es.write(os.path.join(folder, FILES[0][0]), FILES[0][2])
                es.set_filetime(os.path.join(folder, FILES[0][0]), FILES[0][1])
                theirs = os.path.join(folder, 'theirs')
                os.makedirs(theirs)
                es.write(os.path.join(theirs, 'kept.txt'), b'y')
                os.chown(theirs, NOBODY, -1)
                os.chmod(folder, mode)
                self.assertIn(EVERYONE, [sid for _, _, _, sid in self.descriptor(folder)[1]])
                before, inode = es.tree(folder), os.stat(folder).st_ino
                if held:
                    # Windows refuses to rename a folder with a file in it
                    # open, and the start stops with a message; Wine renames
                    # it: this row keeps what Wine does.
                    holder, _ = es.hold(self, held=os.path.join(folder, 'sub', 'other.txt'))
                self.assertEqual(self.start(cfg).stderr, NO_RUNTIME)
                asides = es.aside_folders(folder)
                self.assertEqual(len(asides), 1, os.listdir(os.path.dirname(folder)))
                self.assertEqual(os.stat(asides[0]).st_ino, inode, 'not the folder itself that went aside')
                self.assertEqual(os.stat(asides[0]).st_mode & 0o777, mode)
                self.assertEqual(es.tree(asides[0]), before)
                self.assertNotEqual(os.stat(folder).st_ino, inode)
                self.assert_private(folder)
                self.assert_copies(folder)
                values, _ = self.extracted(cfg)
                self.assertEqual(values['class_path'], '.;*.jar;%s\\app.jar;%s\\lib.jar' % (directory, directory))
                self.assertEqual(len(es.aside_folders(folder)), 1, 'the new folder was set aside as well')
                if held:
                    self.assertEqual(self.release(holder).returncode, 0)

    def test_folder_open_to_others_that_another_program_holds_stops_the_extraction(self):
        # Held without delete sharing, it cannot be renamed: the start writes
        # nothing rather than use it.
        cfg = es.configuration(FILES, main_class='t.Pinned')
        directory, folder = self.folder_of(cfg)
        os.makedirs(folder)
        es.write(os.path.join(folder, 'planted.txt'), b'planted')
        os.chmod(folder, 0o777)
        before, inode = es.tree(folder), os.stat(folder).st_ino
        holder, _ = es.hold(self, held=folder, command='hold_folder')
        result = self.start(cfg)
        self.assertTrue(result.stderr.startswith(WRITE_ERROR + directory + '\n\nReason: '), result.stderr)
        reason = result.stderr.split('Reason: ', 1)[1].strip()
        self.assertTrue(reason and not reason.startswith('Unknown error'), reason)
        self.assertEqual((os.stat(folder).st_ino, os.stat(folder).st_mode & 0o777), (inode, 0o777))
        self.assertEqual(es.tree(folder), before)
        self.assertEqual(es.aside_folders(folder), [])
        values, _ = self.extracted(cfg)
        self.assertEqual(values['class_path'], '.;*.jar')
        self.assertEqual(self.release(holder).returncode, 0)
        # Once it is let go, a start sets it aside.
        self.assertEqual(self.start(cfg).stderr, NO_RUNTIME)
        self.assertEqual([es.tree(path) for path in es.aside_folders(folder)], [before])
        self.assert_copies(folder)

    def test_starts_racing_on_a_folder_open_to_others_all_run(self):
        # One sets it aside, the others find it gone or already replaced, or
        # meet another start's hold or rename for a moment: each uses the one
        # new folder, and its runtime reads the copies whole.
        #
        # Wine renames by the path that a handle was opened with, not the
        # folder it holds: a start that opened the old folder just before
        # another set it aside then moves the new folder aside instead (where
        # Windows moves the old one once more), and a start may fail for it.
        # A round where Wine did so is run again.
        cfg = es.configuration(FILES, jre_search_order='0', jvm_path_list=e2e.wine_path(STANDIN),
                               main_class='tessaly.test.HashClassPath')
        directory, folder = self.folder_of(cfg)
        exe = self.launcher(cfg)
        jars = ['jar=%s\\%s size=%d crc=%08x' % (directory, name, len(data), zlib.crc32(data))
                for name, _, data in FILES]
        rounds = 0
        for turn in range(12):
            es.clear_temporary_folder(self, folder)
            os.makedirs(folder)
            es.write(os.path.join(folder, 'planted.txt'), b'planted')
            os.chmod(folder, 0o777)
            inode = os.stat(folder).st_ino
            results = [self.finish(proc) for proc in [self.start_exe(exe) for _ in range(6)]]
            asides = {os.stat(path).st_ino: path for path in es.aside_folders(folder)}
            with self.subTest(turn=turn):
                # The old folder went aside once, untouched, whatever Wine did.
                self.assertIn(inode, asides)
                self.assertEqual(os.listdir(asides.pop(inode)), ['planted.txt'])
                # Any other is a new folder that a start made, moved by Wine.
                for path in asides.values():
                    self.assertEqual(os.stat(path).st_mode & 0o007, 0, path)
                if asides:
                    continue
                for result in results:
                    self.assertEqual((result.returncode, result.stderr), (0, ''), result.stdout)
                    self.assertEqual([line for line in result.stdout.splitlines() if line.startswith('jar=')], jars)
                self.assert_private(folder)
                self.assert_copies(folder)
            rounds += 1
            if rounds == 3:
                break
        self.assertEqual(rounds, 3, 'too few rounds where Wine moved no new folder aside')

    def test_folder_of_another_account_is_neither_used_nor_emptied(self):
        # Made first and given to nobody: Wine shows it as owned by S-1-5-7.
        # It holds the copies that a start of that account would put there.
        cfg = es.configuration(FILES, main_class='t.Nobody')
        directory, folder = self.folder_of(cfg)
        os.makedirs(folder)
        for name, stamp, data in FILES:
            es.write(os.path.join(folder, name), data)
            es.set_filetime(os.path.join(folder, name), stamp)
        os.chmod(folder, 0o777)
        os.chown(folder, NOBODY, -1)
        self.assertEqual(self.descriptor(folder)[0], 'S-1-5-7')
        result = self.start(cfg)
        self.assertTrue(result.stderr.startswith(WRITE_ERROR + directory + '\n\nReason: '), result.stderr)
        self.assertEqual(es.aside_folders(folder), [])   # only a trusted owner's is set aside
        self.assertEqual(sorted(os.listdir(folder)), ['app.jar', 'lib.jar'])
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o777)
        values, _ = self.extracted(cfg)
        self.assertEqual(values['class_path'], '.;*.jar')
        result = self.run_exe(os.path.join(self.work, 'Tessaly.exe'), [SWITCH, '0'])
        self.assertEqual((result.returncode, result.stderr), (0, ''))
        self.assertEqual(sorted(os.listdir(folder)), ['app.jar', 'lib.jar'])

    def test_folder_on_a_copys_path_of_another_account_stops_the_extraction(self):
        # A folder between the private one and a copy passes on its owner
        # alone: this account's at 0755, which lets Everyone read, serves.
        cfg = es.configuration(raw=es.encode_embedded([('lib\\app.jar', es.T2020, b'app')]), main_class='t.Within')
        directory, folder = self.folder_of(cfg)
        es.private_folder(folder)
        os.makedirs(os.path.join(folder, 'lib'))
        os.chown(os.path.join(folder, 'lib'), NOBODY, -1)
        result = self.start(cfg)
        self.assertTrue(result.stderr.startswith(WRITE_ERROR + directory + '\\lib\n\nReason: '), result.stderr)
        self.assertEqual(os.listdir(os.path.join(folder, 'lib')), [])
        os.chown(os.path.join(folder, 'lib'), 0, -1)
        self.assertEqual(os.stat(os.path.join(folder, 'lib')).st_mode & 0o777, 0o755)
        self.assertEqual(self.start(cfg).stderr, NO_RUNTIME)
        self.assertEqual(es.read(os.path.join(folder, 'lib', 'app.jar')), b'app')
        self.assertEqual(es.aside_folders(folder), [])

    def test_on_windows_9x_the_folder_is_used_without_a_hold_or_a_test(self):
        # No folder opens there, and no volume keeps access rights: another
        # account's folder, or one open to all, is all one and is used as it
        # is, never set aside; the copies are still verified and held.
        cfg = es.configuration(FILES, main_class='t.Old')
        directory, folder = self.folder_of(cfg)
        exe = self.launcher(cfg, name='Old9x.exe')
        e2e.reg_import('REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\Old9x.exe]\n'
                       '"Version"="win98"\n')
        self.addCleanup(e2e.reg_delete, 'HKCU\\Software\\Wine\\AppDefaults\\Old9x.exe')
        for owner, mode in [(NOBODY, 0o755), (0, 0o777)]:
            with self.subTest(owner=owner, mode=oct(mode)):
                shutil.rmtree(folder, True)
                os.makedirs(folder)
                es.write(os.path.join(folder, 'app.jar'), b'X' * len(FILES[0][2]))
                es.set_filetime(os.path.join(folder, 'app.jar'), FILES[0][1])
                os.chmod(folder, mode)
                os.chown(folder, owner, -1)
                inode = os.stat(folder).st_ino
                result = self.run_exe(exe)
                self.assertEqual((e2e.exit_status(result.returncode), result.stderr), (-1, NO_RUNTIME))
                self.assertEqual((os.stat(folder).st_ino, es.aside_folders(folder)), (inode, []))
                for name, stamp, data in FILES:
                    self.assertEqual(es.read(os.path.join(folder, name)), data)

    def test_second_build_with_other_times_uses_the_copies_the_first_holds(self):
        # Two builds of one application may stamp the same bytes with other
        # times. While the first runs, holding its copies, the second cannot
        # replace them: it holds them as they are, for their bytes, and its
        # runtime reads them whole; nothing is reported.
        items = dict(jre_search_order='0', jvm_path_list=e2e.wine_path(STANDIN),
                     main_class='tessaly.test.HashClassPath')
        first = es.configuration(FILES, **items)
        second = es.configuration([(name, stamp + 2 * 10**7, data) for name, stamp, data in FILES], **items)
        directory, folder = self.folder_of(first)
        runner = self.start_holding(self.launcher(first, kind='probe'), ['extract_and_hold'])
        self.assertEqual(e2e.probe_values(self.output_so_far(runner)[0])['class_path'],
                         '.;*.jar;%s\\app.jar;%s\\lib.jar' % (directory, directory))
        result = self.run_exe(self.launcher(second, name='Second.exe'))
        self.assertEqual((result.returncode, result.stderr), (0, ''), result.stdout)
        self.assertEqual([line for line in result.stdout.splitlines() if line.startswith('jar=')],
                         ['jar=%s\\%s size=%d crc=%08x' % (directory, name, len(data), zlib.crc32(data))
                          for name, _, data in FILES])
        for name, stamp, data in FILES:
            self.assertEqual(es.read(os.path.join(folder, name)), data)
            self.assertEqual(es.filetime(os.path.join(folder, name)), stamp)
        result = self.release(runner)
        self.assertEqual((result.returncode, result.stderr), (0, ''))

    def test_links_are_neither_written_nor_deleted_through(self):
        # A link to a folder shows under Wine as a reparse point, as a
        # junction or a symbolic link does on Windows: the extraction stops
        # there. A link to a file shows as a plain file under this Wine
        # (attributes 0x20, measured), whatever the open asks: the start
        # cannot tell it, and replaces the link itself with its own copy.
        # Either way nothing goes through a link, nor does the cleanup's
        # deletion. (A link that shows as one stops the extraction: unit tests.)
        cfg = es.configuration(FILES, main_class='t.Linked')
        directory, folder = self.folder_of(cfg)
        target = os.path.join(self.work, 'target')
        exe = os.path.join(self.work, 'Tessaly.exe')
        for what, link, points_to, stops in [
                ('folder', folder, target, True),
                ('copy', os.path.join(folder, 'app.jar'), os.path.join(target, 'victim.jar'), False),
                ('dangling copy', os.path.join(folder, 'app.jar'), os.path.join(target, 'missing.jar'), False)]:
            with self.subTest(what):
                for path in (folder, target):
                    if os.path.islink(path):
                        os.remove(path)
                    shutil.rmtree(path, True)
                os.makedirs(target)
                # Files that the embedded ones' names and bytes would match, and one that no copy would.
                theirs = {name: data for name, _, data in FILES}
                theirs['victim.jar'] = b'theirs'
                for name, data in theirs.items():
                    es.write(os.path.join(target, name), data)
                if link != folder:
                    es.private_folder(folder)
                os.symlink(points_to, link)
                result = self.start(cfg)
                self.assertEqual(es.aside_folders(folder), [])
                values, _ = self.extracted(cfg)
                if stops:
                    self.assertTrue(result.stderr.startswith(WRITE_ERROR + directory + '\n\nReason: '),
                                    result.stderr)
                    reason = result.stderr.split('Reason: ', 1)[1].strip()
                    self.assertTrue(reason and not reason.startswith('Unknown error'), reason)
                    self.assertEqual(values['class_path'], '.;*.jar')
                else:
                    self.assertEqual(result.stderr, NO_RUNTIME)
                    self.assertFalse(os.path.islink(link))
                    self.assertEqual(es.read(link), FILES[0][2])
                    os.remove(link)
                    os.symlink(points_to, link)   # for the cleanup
                result = self.run_exe(exe, [SWITCH, '0'])
                self.assertEqual((result.returncode, result.stderr), (0, ''))
                if stops:
                    self.assertTrue(os.path.islink(link))
                self.assertEqual({name: es.read(os.path.join(target, name)) for name in os.listdir(target)}, theirs)



class SystemTemporaryDirectoryTest(Launches):
    """Where kernel32 offers GetTempPath2A, which gives a service running as
    SYSTEM a folder that only SYSTEM and the Administrators may change, the
    temporary directory is its answer when that names a folder, else
    GetTempPathA's. Wine lacks the function (every other test runs without
    it), so the probe answers through a stand-in that behaves as the
    system's does."""

    STAND_IN = 'TESSALY_PROBE_TEMP_PATH2'

    def temp_path(self, answer, error=None):
        """What the temporary directory is when the stand-in answers
        `answer` (None: no stand-in), or fails with `error`, as the probe
        prints it."""
        extra = {self.STAND_IN: answer} if answer is not None else {}
        if error is not None:
            extra[self.STAND_IN + '_ERROR'] = str(error)
        values, result = self.probe(None, 'temp_path', extra_env=extra)
        self.assertEqual(result.returncode, 0, result)
        self.assertNotIn('overrun', values)
        return values.get('temp_path', 'error %s' % values.get('temp_path_error'))

    def long_folder(self, length):
        """A folder whose Windows path, with the trailing backslash, is
        `length` characters."""
        path = os.path.join(self.work, 'long')
        while len(e2e.wine_path(path)) + 1 < length:
            left = length - 1 - len(e2e.wine_path(path))   # with its separator
            path = os.path.join(path, 'd' * (left - 1 if left <= 61 else 50))
        os.makedirs(path, exist_ok=True)
        self.assertEqual(len(e2e.wine_path(path)) + 1, length)
        return e2e.wine_path(path) + '\\'

    def system_folder(self):
        """The Windows path (with its trailing backslash) and the Linux path
        of a folder of the test's own on C:, where Windows keeps SYSTEM's;
        Wine asks a volume on Z: for its label in vain, and says so."""
        directory = 'C:\\t-%s\\SystemTemp\\' % os.path.basename(self.work)
        path = es.linux_path(directory)
        root = os.path.dirname(os.path.dirname(path))
        shutil.rmtree(root, True)   # what an ended run may have left
        self.addCleanup(shutil.rmtree, root, True)
        os.makedirs(path)
        return directory, path

    def test_answer_is_used_only_when_it_fits_and_names_a_folder(self):
        shared = self.temp_path(None)
        self.assertRegex(shared, r'^C:\\users\\[^\\]+\\Temp\\$')
        system, _ = self.system_folder()
        es.write(os.path.join(self.work, 'file'), b'')
        longest = self.long_folder(260)
        cases = [
            ('a folder', system, None, system),
            ('no such folder', e2e.wine_path(os.path.join(self.work, 'missing')) + '\\', None, shared),
            ('a file', e2e.wine_path(os.path.join(self.work, 'file')) + '\\', None, shared),
            # What the failed call left in the buffer names a folder.
            ('a failure', system, 5, shared),
            # The buffer holds 260 characters and the NUL. A longer answer is
            # neither written past it nor used as far as it fits, though the
            # 260 characters there name a folder.
            ('a folder of 260 characters', longest, None, longest),
            ('a folder of 261 characters', self.long_folder(261), None, shared),
        ]
        for what, answer, error, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.temp_path(answer, error), expected)

    def test_extraction_and_cleanup_use_the_same_folder(self):
        system, path = self.system_folder()
        extra = {self.STAND_IN: system}
        cfg = es.configuration(FILES, main_class='t.System')
        values, result = self.probe(cfg, 'config', extra_env=extra)
        self.assertEqual((result.returncode, result.stderr), (0, ''))
        directory = system + cfg.strings[1200]
        self.assertEqual(values['extract_directory'], directory)
        self.assertEqual(values['class_path'], '.;*.jar;%s\\app.jar;%s\\lib.jar' % (directory, directory))
        folder = os.path.join(path, cfg.strings[1200])
        for name, stamp, data in FILES:
            self.assertEqual(es.read(os.path.join(folder, name)), data)
        # The cleanup process, of the same account, derives the same folder.
        probe = os.path.join(self.work, 'tessaly-probe.exe')
        result = self.run_exe(probe, [SWITCH, '4000000'], extra_env=extra)
        self.assertEqual((result.returncode, result.stderr), (0, ''))
        self.assertFalse(os.path.exists(folder))


if __name__ == '__main__':
    unittest.main()
