#!/usr/bin/env python3
"""What the launcher costs, side by side with what it competes with: each
pair timed as whole processes in one hyperfine run, and the ratio printed.

    tests/bench/bench.py [--quick] [--native-dir DIR] [--win64-dir DIR] [--work DIR]

Natively (the `bench` preset: optimised, no sanitizers): the sample's
launcher against `java -cp` with the same options and class path; the class
path scan against find(1) over generated trees. Under Wine (the `win64`
preset): the console launch with the stand-in runtime against programs that
do nothing, the second start with 100 embedded files against the first,
and the scan against `cmd /c dir /s /b`. --quick runs each pair twice over
small trees, only to show that every part still works.

Under load Wine now and then fails to start a program (status 1): such a
run is dropped, said so, and timed once more. A pair that still cannot be
timed is printed as FAILED, the other pairs all the same, and the status
is then 1.
"""
import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
sys.path.insert(0, os.path.join(SOURCE_DIR, 'tools'))
import tessaly_config  # noqa: E402

JAVA = '/usr/lib/jvm/java-17-openjdk-amd64/bin/java'
WINE = '/usr/lib/wine/wine64'
WINESERVER = '/usr/lib/wine/wineserver'


# The status with which Wine ends when it could not start a program. None
# of the timed programs ends so on its own (the e2e harness knows the same).
WINE_START_FAILED = 1
# How often one command is timed once more after such starts.
WINE_RETRIES = 3


class Bench:
    def __init__(self, args):
        self.args = args
        self.rows = []   # (ratio, what, first mean, second mean)
        self.failed = []   # (what, why)
        if args.quick:
            self.timing = ['--runs', '2']
        else:
            self.timing = ['--warmup', '3', '--min-runs', '20']

    def compare(self, what, first, second, prepare=None, env=None, names=('first', 'second'), slow=False):
        """Times two commands (argument lists) in one hyperfine run; records
        and prints the ratio of their mean times, first / second. A `slow`
        pair runs five times each. A pair that cannot be timed is recorded
        and printed as failed; the next pair still runs."""
        timing = ['--warmup', '1', '--runs', '5'] if slow and not self.args.quick else self.timing
        try:
            first_times, second_times = self.timed([first, second], names, timing, prepare, env)
        except (OSError, RuntimeError, subprocess.CalledProcessError) as e:
            self.failed.append((what, str(e)))
            print('FAILED  %s: %s' % (what, e), flush=True)
            return
        a = sum(first_times) / len(first_times)
        b = sum(second_times) / len(second_times)
        self.rows.append((a / b, what, a, b))
        print('%.2f  %s  (%.1f ms / %.1f ms)' % (a / b, what, a * 1000, b * 1000), flush=True)

    def timed(self, commands, names, timing, prepare, env):
        """The times of each command's successful runs. Under Wine a run
        that Wine failed to start is dropped, said so, and timed once more
        on its own."""
        under_wine = any(c[0] == WINE for c in commands)
        results = hyperfine(commands, names, timing, prepare, env, ignore_failure=under_wine)
        times = []
        for i, result in enumerate(results):
            kept = kept_times(result, names[i])
            lost = len(result['times']) - len(kept)
            for _ in range(WINE_RETRIES):
                if lost == 0:
                    break
                print('note: %s: Wine failed to start %d run(s); timed once more' % (names[i], lost), flush=True)
                again = hyperfine([commands[i]], [names[i]], ['--runs', str(lost)],
                                  [prepare[i]] if prepare else None, env, ignore_failure=True)
                more = kept_times(again[0], names[i])
                kept += more
                lost -= len(more)
            if lost > 0:
                raise RuntimeError('%s: Wine failed to start it %d time(s) more' % (names[i], WINE_RETRIES))
            times.append(kept)
        return times

    def report(self):
        print('\nratio  pair (mean times)')
        for ratio, what, a, b in self.rows:
            print('%5.2f  %s  (%.1f ms / %.1f ms)' % (ratio, what, a * 1000, b * 1000))
        for what, why in self.failed:
            print('FAILED  %s: %s' % (what, why))


def hyperfine(commands, names, timing, prepare, env, ignore_failure):
    """One hyperfine run of the commands; its results (JSON), in order."""
    with tempfile.NamedTemporaryFile(suffix='.json') as out:
        command = ['hyperfine', '-N', '--style', 'basic', '--export-json', out.name] + timing
        if ignore_failure:
            command.append('--ignore-failure')
        for p in prepare or ():
            command += ['--prepare', shlex.join(p)]
        for name, c in zip(names, commands):
            command += ['-n', name, shlex.join(c)]
        subprocess.run(command, check=True, env=env, stdout=sys.stderr, stderr=sys.stderr)
        with open(out.name) as f:
            return json.load(f)['results']


def kept_times(result, name):
    """The times of the runs that ended with status 0; a status other than
    Wine's failed start is a fault of the program."""
    codes = result.get('exit_codes') or [0] * len(result['times'])
    kept = []
    for time, code in zip(result['times'], codes):
        if code == 0:
            kept.append(time)
        elif code != WINE_START_FAILED:
            raise RuntimeError('%s ended with status %s' % (name, code))
    return kept


# -- trees of files -----------------------------------------------------------
def make_tree(path, files, nested):
    """`files` empty files (every fifth a .jar, every fifth a .zip, the rest
    .class) in one folder, or nested two levels deep, 50 to a folder."""
    marker = os.path.join(path, '.complete')
    if os.path.exists(marker):
        return path
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    for i in range(files):
        folder = path
        if nested:
            leaf = i // 50
            folder = os.path.join(path, 'd%03d' % (leaf // 20), 'e%02d' % (leaf % 20))
            if i % 50 == 0:
                os.makedirs(folder, exist_ok=True)
        extension = ('.jar', '.zip', '.class', '.class', '.class')[i % 5]
        open(os.path.join(folder, 'f%06d%s' % (i, extension)), 'wb').close()
    open(marker, 'wb').close()
    return path


# -- natively -----------------------------------------------------------------
def native(bench, args):
    sample = os.path.join(args.native_dir, 'sample')
    launcher = os.path.join(sample, 'orvilane')
    if os.path.exists(launcher) and os.path.exists(JAVA):
        # The launcher's own class path, as it builds it from ".;*.jar".
        java = [JAVA, '-Xmx512m', '-Dfile.encoding=UTF-8', '-cp', '.:./orvilane.jar:*.jar', 'org.orvilane.Main']
        here = os.getcwd()
        os.chdir(sample)
        try:
            bench.compare('native hello-world: launcher / java -cp', ['./orvilane'], java,
                          names=('launcher', 'java -cp'))
        finally:
            os.chdir(here)
    else:
        print('SKIP native hello-world: no %s or %s' % (launcher, JAVA))

    scan = args.scan_program or os.path.join(args.native_dir, 'tests', 'bench', 'class-path-bench')
    sizes = [(500, True), (500, False)] if args.quick else [(50000, True), (50000, False), (200000, True)]
    for files, nested in sizes:
        tree = make_tree(os.path.join(args.work, 'tree-%s-%d' % ('nested' if nested else 'flat', files)), files, nested)
        where = '%d files %s' % (files, 'nested' if nested else 'in one folder')
        # find walks the same tree, printing every path it meets; and
        # selecting the archives as the scan does, printing only those.
        bench.compare('class path scan, %s: scan / find' % where, [scan, tree], ['find', tree],
                      names=('scan', 'find'))
        bench.compare('class path scan, %s: scan / find -iname *.jar -o -iname *.zip' % where, [scan, tree],
                      ['find', tree, '(', '-iname', '*.jar', '-o', '-iname', '*.zip', ')'],
                      names=('scan', 'find archives'))


# -- under Wine ---------------------------------------------------------------
def wine_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


class WineSession:
    def __init__(self, work):
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=os.path.join(work, 'wineprefix'), WINEDEBUG='-all',
                        WINEDLLOVERRIDES='mscoree,mshtml=')
        self.env.pop('DISPLAY', None)

    def __enter__(self):
        if not os.path.exists(os.path.join(self.env['WINEPREFIX'], 'system.reg')):
            subprocess.run([WINE, 'wineboot', '-i'], env=self.env, check=True, timeout=300,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([WINESERVER, '-w'], env=self.env, timeout=300)
        # A persistent server, as the tests have: programs start in a
        # fraction of a second.
        subprocess.run([WINESERVER, '-p'], env=self.env, timeout=60)
        return self

    def __exit__(self, *exc):
        subprocess.run([WINESERVER, '-k'], env=self.env, timeout=60)

    def run(self, args, cwd=None):
        result = self.run_once(args, cwd)
        if result.returncode == WINE_START_FAILED and not result.stdout and not result.stderr:
            print('note: Wine failed to start %s; started once more' % os.path.basename(args[0]), flush=True)
            result = self.run_once(args, cwd)
        return result

    def run_once(self, args, cwd):
        # Output through files: the services that Wine starts on the side
        # would hold a pipe open for good.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run([WINE] + args, env=self.env, cwd=cwd, stdout=out, stderr=err,
                                    stdin=subprocess.DEVNULL, timeout=120)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(result.args, result.returncode, out.read(), err.read())


def stamped_launcher(args, session, directory, **items):
    """A copy of the console executable, configured to run the stand-in
    runtime's PrintArgs class."""
    os.makedirs(directory, exist_ok=True)
    exe = os.path.join(directory, 'Tessaly.exe')
    shutil.copyfile(args.launcher_exe or os.path.join(args.win64_dir, 'Tessaly.exe'), exe)
    cfg = tessaly_config.Configuration.load(os.path.join(SOURCE_DIR, 'config', 'delivered.cfg'))
    cfg.set('jvm_path_list', wine_path(os.path.join(args.win64_dir, 'tests', 'standin_jvm', 'jvm.dll')))
    cfg.set('jre_search_order', '0')
    cfg.set('main_class', 'tessaly.test.PrintArgs')
    for name, value in items.items():
        if name == 'files':
            for i in range(value):
                cfg.embed_bytes('lib%03d.jar' % i, bytes(range(256)) * 80, 132224786451234567)
        else:
            cfg.set(name, value)
    bundle = exe + '.bundle'
    tessaly_config.write_bundle(cfg, bundle)
    result = session.run([os.path.join(args.win64_dir, 'tests', 'tessaly-stamp.exe'), exe, bundle])
    os.remove(bundle)
    if result.returncode != 0:
        raise RuntimeError('stamping failed: %r' % result)
    check = session.run([exe, 'hello'], cwd=directory)
    if check.returncode != 0 or b'hello' not in check.stdout:
        raise RuntimeError('the stamped launcher does not run: %r' % check)
    return exe, cfg


def under_wine(bench, args):
    if not os.path.exists(os.path.join(args.win64_dir, 'Tessaly.exe')):
        print('SKIP under Wine: no %s' % os.path.join(args.win64_dir, 'Tessaly.exe'))
        return
    trivial = {kind: os.path.join(args.win64_dir, 'tests', 'bench', 'trivial-%s.exe' % kind)
               for kind in ('kernel32', 'advapi32', 'user32')}
    with WineSession(args.work) as session:
        exe, _ = stamped_launcher(args, session, os.path.join(args.work, 'launch'))
        bench.compare('Wine: console launch / trivial program importing kernel32 and advapi32',
                      [WINE, exe], [WINE, trivial['advapi32']], env=session.env,
                      names=('console launch', 'trivial advapi32'))
        bench.compare('Wine: console launch / trivial program importing kernel32',
                      [WINE, exe], [WINE, trivial['kernel32']], env=session.env,
                      names=('console launch', 'trivial kernel32'))
        # The folder properties load shell32, and with it user32 and gdi32;
        # without shell32 they are skipped, and the rest is the launcher's.
        no_shell32 = dict(session.env, WINEDLLOVERRIDES='mscoree,mshtml,shell32=')
        bench.compare('Wine: console launch without shell32 / trivial program importing kernel32 and advapi32',
                      [WINE, exe], [WINE, trivial['advapi32']], env=no_shell32,
                      names=('console launch, no shell32', 'trivial advapi32'))
        bench.compare('Wine: trivial program importing user32 and gdi32 too / kernel32 only',
                      [WINE, trivial['user32']], [WINE, trivial['kernel32']], env=session.env,
                      names=('trivial user32', 'trivial kernel32'))

        # Extracted beside the executable, in the folder named by item 1200.
        exe, cfg = stamped_launcher(args, session, os.path.join(args.work, 'embedded'), files=100,
                                    extract_location='1')
        extracted = os.path.join(os.path.dirname(exe), cfg.strings[1200])
        bench.compare('Wine: second start / first start, 100 embedded files', [WINE, exe], [WINE, exe],
                      prepare=[['true'], ['rm', '-rf', extracted]], env=session.env,
                      names=('second start', 'first start'))
        # In the temporary directory, where a second start reads every copy
        # back whole before it holds it.
        exe, cfg = stamped_launcher(args, session, os.path.join(args.work, 'embedded-temp'), files=100,
                                    extract_location='2')
        users = os.path.join(session.env['WINEPREFIX'], 'drive_c', 'users')
        extracted = [os.path.join(users, user, 'Temp', cfg.strings[1200]) for user in os.listdir(users)]
        bench.compare('Wine: second start / first start, 100 embedded files in the temporary directory',
                      [WINE, exe], [WINE, exe], prepare=[['true'], ['rm', '-rf'] + extracted], env=session.env,
                      names=('second start, temporary directory', 'first start, temporary directory'))

        scan = os.path.join(args.win64_dir, 'tests', 'bench', 'class-path-bench.exe')
        files = 500 if args.quick else 50000
        tree = wine_path(make_tree(os.path.join(args.work, 'tree-nested-%d' % files), files, True))
        bench.compare('Wine: class path scan, %d files nested / cmd /c dir /s /b' % files,
                      [WINE, scan, tree], [WINE, 'cmd', '/c', 'dir', '/s', '/b', tree], env=session.env,
                      names=('scan', 'dir /s /b'), slow=True)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--quick', action='store_true', help='two runs each, small trees')
    parser.add_argument('--native-dir', default=os.path.join(SOURCE_DIR, 'build', 'bench'))
    parser.add_argument('--win64-dir', default=os.path.join(SOURCE_DIR, 'build', 'win64'))
    parser.add_argument('--work', default=os.path.join(SOURCE_DIR, 'build', 'bench', 'bench-work'))
    parser.add_argument('--scan-program', help='another native scan program to time')
    parser.add_argument('--launcher-exe', help='another 64-bit console executable to time under Wine')
    parser.add_argument('--only', choices=('native', 'wine'))
    args = parser.parse_args(argv)
    for name in ('native_dir', 'win64_dir', 'work'):   # Wine wants absolute paths
        setattr(args, name, os.path.abspath(getattr(args, name)))
    os.makedirs(args.work, exist_ok=True)
    bench = Bench(args)
    if args.only != 'wine':
        native(bench, args)
    if args.only != 'native':
        under_wine(bench, args)
    bench.report()
    return 1 if bench.failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
