"""The benchmark's timing of a pair: a run that Wine failed to start is
timed once more, and a pair that cannot be timed does not stop the others.
A stand-in for wine64 ends with Wine's status for a failed start on the
calls it is told to."""
import argparse
import contextlib
import io
import os
import stat
import tempfile
import unittest

import bench

# Counts its calls in $FAKE_WINE_COUNT and ends with status 1 on the calls
# listed in $FAKE_WINE_FAILS, and on every call for the program "broken".
FAKE_WINE = '''#!/bin/sh
n=$(( $(cat "$FAKE_WINE_COUNT" 2>/dev/null || echo 0) + 1 ))
echo $n > "$FAKE_WINE_COUNT"
[ "$1" = broken ] && exit 1
case " $FAKE_WINE_FAILS " in *" $n "*) exit 1;; esac
exit 0
'''


class PairTimingTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix='bench-')
        self.addCleanup(self.dir.cleanup)
        wine = os.path.join(self.dir.name, 'wine64')
        with open(wine, 'w') as f:
            f.write(FAKE_WINE)
        os.chmod(wine, os.stat(wine).st_mode | stat.S_IXUSR)
        real_wine, bench.WINE = bench.WINE, wine
        self.addCleanup(setattr, bench, 'WINE', real_wine)
        self.wine = wine
        self.bench = bench.Bench(argparse.Namespace(quick=True))

    def compare(self, what, fails, first='a', second='b', wine=True):
        env = dict(os.environ, FAKE_WINE_COUNT=os.path.join(self.dir.name, what + '.count'),
                   FAKE_WINE_FAILS=' '.join(str(n) for n in fails))
        command = [self.wine] if wine else ['/bin/sh', '-c', 'exit 1']
        out = io.StringIO()
        # hyperfine's own output goes to the file of sys.stderr.
        with open(os.devnull, 'w') as quiet, contextlib.redirect_stdout(out), contextlib.redirect_stderr(quiet):
            self.bench.compare(what, command + [first], command + [second], env=env, names=(first, second))
        return out.getvalue()

    def test_a_run_that_wine_failed_to_start_is_timed_once_more(self):
        # Two runs each: calls 1 and 2 time the first command, 3 and 4 the
        # second; a call after them is a run timed once more.
        cases = [
            ('first-run', [1], ['a']),
            ('second-command', [4], ['b']),
            ('both', [2, 3], ['a', 'b']),
            ('again', [1, 5], ['a', 'a']),   # its run timed once more failed too
        ]
        for what, fails, noted in cases:
            with self.subTest(what=what):
                out = self.compare(what, fails)
                notes = [line for line in out.splitlines() if line.startswith('note: ')]
                self.assertEqual([n.split(':')[1].strip() for n in notes], noted, out)
                self.assertEqual(self.bench.rows[-1][1], what)
                self.assertIn('  %s  (' % what, out)
        self.assertEqual(self.bench.failed, [])

    def test_a_pair_that_cannot_be_timed_leaves_the_others_printed(self):
        out = self.compare('keeps failing', [], first='broken')
        self.assertIn('FAILED  keeps failing: broken', out)
        out += self.compare('native failure', [], wine=False)
        out += self.compare('after them', [])
        self.assertEqual([row[1] for row in self.bench.rows], ['after them'])
        self.assertEqual([what for what, _ in self.bench.failed], ['keeps failing', 'native failure'])
        # A program's own status 1 is not Wine's: it is not run again.
        self.assertEqual(out.count('note: '), bench.WINE_RETRIES)
        report = io.StringIO()
        with contextlib.redirect_stdout(report):
            self.bench.report()
        self.assertIn('after them', report.getvalue())
        self.assertIn('FAILED  keeps failing', report.getvalue())
        self.assertIn('FAILED  native failure', report.getvalue())


if __name__ == '__main__':
    unittest.main()
