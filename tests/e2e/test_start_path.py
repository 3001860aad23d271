"""The one path by which the tests start Windows programs (wine_session.
Program), with a stand-in for Wine's loader that fails as many starts as it
is told the way Wine fails them under load (status 1, no output), then runs
the rest of its command line as the program."""
import os
import stat
import subprocess
import tempfile
import time
import unittest
from unittest import mock

import wine_session

LOADER = """#!/bin/sh
n=$(( $(cat "$TESSALY_FAKE_STARTS" 2>/dev/null || echo 0) + 1 ))
echo $n > "$TESSALY_FAKE_STARTS"
[ "$n" -le "$1" ] && exit 1
shift
exec "$@"
"""


class StartPathTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        loader = os.path.join(folder.name, 'loader')
        with open(loader, 'w') as f:
            f.write(LOADER)
        os.chmod(loader, stat.S_IRWXU)
        patch = mock.patch.object(wine_session, 'WINE', loader)
        patch.start()
        self.addCleanup(patch.stop)
        self.starts = os.path.join(folder.name, 'starts')
        self.env = dict(os.environ, TESSALY_FAKE_STARTS=self.starts)

    def loader_starts(self):
        with open(self.starts) as f:
            return int(f.read())

    def output(self, program):
        texts = []
        for f in program.output_files:
            f.seek(0)
            texts.append(f.read().decode())
            f.close()
        return texts

    def test_runs_to_the_end(self):
        cases = [
            # (starts Wine fails, program, status, output, starts made)
            (0, 'echo ran', 0, 'ran\n', 1),
            (1, 'echo ran', 0, 'ran\n', 2),
            (1, 'echo ran >&2; exit 3', 3, 'ran\n', 2),
            # The program's own failure repeats: the second start's end stands.
            (0, 'exit 1', 1, '', 2),
            (2, 'echo ran', 1, '', 2),
            # Output is a sign of the program: its status 1 is its own.
            (0, 'echo failed; exit 1', 1, 'failed\n', 1),
            (0, 'echo failed >&2; exit 1', 1, 'failed\n', 1),
            # Another status is never Wine's failed start.
            (0, 'exit 2', 2, '', 1),
        ]
        for failed, script, status, output, starts in cases:
            with self.subTest(failed=failed, script=script):
                if os.path.exists(self.starts):
                    os.remove(self.starts)
                program = wine_session.run([str(failed), 'sh', '-c', script], self.env)
                self.assertEqual(program.returncode, status)
                self.assertEqual(''.join(self.output(program)), output)
                self.assertEqual((program.starts, self.loader_starts()), (starts, starts))

    def test_input_reaches_the_second_start(self):
        program = wine_session.run(['1', 'cat'], self.env, input=b'given')
        self.assertEqual((program.starts, self.output(program)[0]), (2, 'given'))

    def test_a_held_program_is_started_again_in_place(self):
        ready = os.path.join(os.path.dirname(self.starts), 'ready')
        program = wine_session.Program(['1', 'sh', '-c', 'touch %s; exec sleep 60' % ready], self.env)
        self.addCleanup(self.output, program)
        self.addCleanup(lambda: program.poll() is None and (program.kill(), program.wait()))
        first = program.pid
        # Watched as a test watches it: its sign, or its end.
        self.assertTrue(wait_for(lambda: os.path.exists(ready) or program.poll() is not None))
        self.assertIsNone(program.poll())
        self.assertNotEqual(program.pid, first)
        self.assertEqual(program.starts, 2)
        program.kill()
        self.assertEqual(program.wait(), -9)
        self.assertEqual(program.starts, 2, 'a killed program was started again')

    def test_a_held_program_whose_own_failure_repeats_ends(self):
        program = wine_session.Program(['0', 'sh', '-c', 'exit 1'], self.env)
        self.assertTrue(wait_for(lambda: program.poll() is not None))
        self.assertEqual((program.poll(), program.starts, self.loader_starts()), (1, 2, 2))
        self.output(program)

    def test_no_second_start_after_a_sign_or_a_kill(self):
        marker = os.path.join(os.path.dirname(self.starts), 'made')
        cases = [
            # (what the test saw of the program before its end)
            ('a state it made', dict(sign=lambda: os.path.exists(marker)), None),
            ('a window', {}, 'signed'),
            ('nothing: killed', {}, 'kill'),
        ]
        for label, options, seen in cases:
            with self.subTest(label):
                script = 'touch %s; sleep 0.3; exit 1' % marker
                program = wine_session.Program(['0', 'sh', '-c', script], self.env, **options)
                if seen == 'signed':
                    program.signed = True
                elif seen == 'kill':
                    program.kill()
                status = program.wait(timeout=60)
                self.assertEqual(status, -9 if seen == 'kill' else 1)
                self.assertEqual(program.starts, 1)
                self.output(program)
                if os.path.exists(marker):
                    os.remove(marker)

    def test_reading_the_output_so_far_leaves_the_program_writing_at_its_end(self):
        # A test reads what a running program wrote by seeking to the start
        # of the file the program writes through: its next line must still
        # follow its first, not overwrite it.
        go = os.path.join(os.path.dirname(self.starts), 'go')
        script = 'echo first; while [ ! -e %s ]; do sleep 0.01; done; echo second' % go
        program = wine_session.Program(['0', 'sh', '-c', script], self.env)
        self.addCleanup(lambda: program.poll() is None and (program.kill(), program.wait()))
        out = program.output_files[0]
        self.assertTrue(wait_for(lambda: os.fstat(out.fileno()).st_size > 0))
        out.seek(0)
        open(go, 'w').close()
        self.assertEqual(program.wait(timeout=60), 0)
        self.assertEqual(self.output(program), ['first\nsecond\n', ''])

    def test_a_time_out_holds_for_each_start(self):
        program = wine_session.Program(['1', 'sleep', '60'], self.env)
        self.addCleanup(self.output, program)
        self.addCleanup(lambda: (program.kill(), program.wait()))
        started = time.monotonic()
        with self.assertRaises(subprocess.TimeoutExpired):
            program.wait(timeout=0.5)
        self.assertLess(time.monotonic() - started, 30)
        self.assertEqual(program.starts, 2)


def wait_for(predicate, timeout=30.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.01)
    return predicate()


if __name__ == '__main__':
    unittest.main()
