"""What the tests of the embedded files and the cleanup process share: file
times as FILETIMEs, Windows paths of the prefix's C: drive, probes that hold a
file open without sharing, the temporary directory's setting, and the folders
there that starts set aside."""
import os
import re
import shutil
import time

import tessaly_e2e as e2e
import tessaly_config  # noqa: E402  (found through the path that tessaly_e2e sets)

# FILETIMEs: 2020-01-02 03:04:05.1234567 UTC, 2001-01-01, 1990-02-03 plus 100 ns.
T2020 = 132224786451234567
T2001 = 126227808000000000
T1990 = 118386720000000001

encode_embedded = tessaly_config.encode_embedded


def filetime(path):
    return tessaly_config.unix_to_filetime(os.stat(path).st_mtime_ns)


def set_filetime(path, value):
    st = os.stat(path)
    os.utime(path, ns=(st.st_atime_ns, tessaly_config.filetime_to_unix_ns(value)))


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def linux_path(windows_path):
    """The Linux path of a path on the prefix's C: or Z: drive."""
    drive, rest = windows_path[:2].upper(), windows_path[3:].replace('\\', '/')
    if drive == 'Z:':
        return '/' + rest
    if drive == 'C:':
        return os.path.join(e2e.session()['prefix'], 'drive_c', rest)
    raise ValueError(windows_path)


def temporary_folder(main_class=None, cfg=None):
    """The Windows and the Linux path of the extraction folder that the
    temporary-directory locations give `main_class` (or the configuration
    `cfg`), in the shared prefix."""
    users = os.path.join(e2e.session()['prefix'], 'drive_c', 'users')
    user = next(n for n in sorted(os.listdir(users)) if os.path.isdir(os.path.join(users, n, 'Temp')))
    name = cfg.strings[1200] if cfg is not None else e2e.tessaly_config.scramble(main_class)
    directory = 'C:\\users\\%s\\Temp\\%s' % (user, name)
    return directory, linux_path(directory)


def private_folder(path):
    """A folder of this account's that lets in nobody else, as a start makes
    it: Wine shows root's folder at 0700 as one that only its owner and
    SYSTEM may use (0755, os.makedirs' mode here, lets Everyone read)."""
    os.makedirs(path)
    os.chmod(path, 0o700)


def aside_folders(folder):
    """The Linux paths of the folders that starts set `folder` (a Linux path)
    aside as: beside it, its name, a dash and 32 lowercase hex digits."""
    parent, name = os.path.split(folder)
    aside = re.compile(re.escape(name) + '-[0-9a-f]{32}')
    return sorted(os.path.join(parent, n) for n in os.listdir(parent) if aside.fullmatch(n))


def clear_temporary_folder(test, folder):
    """Removes `folder` (a Linux path in the temporary directory), a link
    there and the folders set aside in its place, now and when the test ends:
    the prefix is shared, and a later test must find none of them."""
    def clear():
        if os.path.islink(folder):
            os.remove(folder)
        shutil.rmtree(folder, True)
        for path in aside_folders(folder):
            shutil.rmtree(path, True)
    clear()
    test.addCleanup(clear)


def tree(root):
    """What a folder holds: each path within it, relative, with its inode,
    owner, mode, last-write time and bytes (None for a folder or a link)."""
    found = {}
    for parent, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(parent, name)
            st = os.lstat(path)
            data = read(path) if name in files and not os.path.islink(path) else None
            found[os.path.relpath(path, root)] = (st.st_ino, st.st_uid, st.st_mode, st.st_mtime_ns, data)
    return found


def configuration(files=(), raw=None, **items):
    """The delivered configuration with `items` replaced, carrying `files`
    ((name, filetime, bytes) each) or the resource bytes `raw`."""
    cfg = e2e.configuration(**items)
    for name, stamp, data in files:
        cfg.embed_bytes(name, data, stamp)
    if raw is not None:
        cfg.embedded_raw = raw
    return cfg


def wait_for_file(path, timeout=e2e.EVENT_LIMIT):
    if not e2e.wait_for(lambda: os.path.exists(path), timeout=timeout):
        raise AssertionError('%s did not appear' % path)
    return read(path)


def hold(test, held=None, exe=None, command='hold_file', cwd=None, extra_env=None):
    """Starts a probe that keeps `held` (a Linux path; None for none) open
    without sharing until `test.release`; with command 'hold_folder', the
    folder `held` open without delete sharing (it cannot be renamed); with
    `exe` (a probe stamped by the test) and command 'spawn_cleanup' it starts
    the cleanup process for itself instead. Returns the probe's process and
    its Windows process id."""
    # The build's own probe, or the test's: never a copy the test may stamp anew while it runs.
    args = [command] + ([e2e.wine_path(held) if held else '-'] if command in ('hold_file', 'hold_folder') else [])
    proc = test.start_holding(exe or e2e.EXECUTABLES['probe'], args, cwd=cwd, extra_env=extra_env)
    return proc, int(e2e.probe_values(test.output_so_far(proc)[0])['pid'])


class TemporaryDirectorySetting:
    """Sets the user's TMP for the Wine programs started afterwards; restores
    the prefix's value when the test ends."""

    KEY = 'HKCU\\Environment'

    def __init__(self, test):
        self.original = None
        for line in e2e.wine(['reg', 'query', self.KEY, '/v', 'TMP']).stdout.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0] == 'TMP':
                self.original = parts[2]
        test.addCleanup(self.restore)

    def set(self, value):
        e2e.wine(['reg', 'add', self.KEY, '/v', 'TMP', '/d', value, '/f'])

    def restore(self):
        if self.original is not None:
            self.set(self.original)
        else:
            e2e.wine(['reg', 'delete', self.KEY, '/v', 'TMP', '/f'])


def elapsed(function):
    start = time.monotonic()
    value = function()
    return value, time.monotonic() - start
