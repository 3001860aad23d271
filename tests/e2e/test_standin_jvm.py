"""The stand-in Java runtime (tests/standin_jvm) behaves as the real one
does in what the launcher relies on, driven by the probe's `jvm` command
through the invocation and JNI calls the launcher makes."""
import os
import re
import unittest

import tessaly_e2e as e2e

STANDIN = os.environ.get('TESSALY_STANDIN_JVM',
                         os.path.join(e2e.BUILD_DIR, 'tests', 'standin_jvm', 'jvm.dll'))


def unescape(text):
    return re.sub(r'\\(.)', lambda m: {'n': '\n', 'r': '\r', 't': '\t'}.get(m.group(1), m.group(1)), text)


class StandinJvmTest(e2e.TestCase):
    def jvm(self, *args, timeout=60):
        """Runs the probe's `jvm` command; returns its result, the lines of
        its standard output, and the vfprintf hook's texts joined."""
        probe = self.launcher(kind='probe')
        result = self.run_exe(probe, ['jvm', '-dll', e2e.wine_path(STANDIN)] + list(args), timeout=timeout)
        lines = result.stdout.splitlines()
        hooked = ''.join(unescape(line[len('vfprintf='):]) for line in lines if line.startswith('vfprintf='))
        return result, lines, hooked

    def test_arguments_reach_main(self):
        cases = [[], ['one'], ['two words', 'x\u00e9y', '']]
        for args in cases:
            with self.subTest(args=args):
                result, lines, _ = self.jvm('-hooks', 'tessaly/test/PrintArgs', *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                start = lines.index('args=%d' % len(args))
                self.assertEqual(lines[start + 1:start + 1 + len(args)], args)
                self.assertIn('main_ok=1', lines)

    def test_properties_from_options_and_set_property(self):
        result, lines, _ = self.jvm(
            '-o', '-Dfrom.option=a=b', '-o', r'-Djava.class.path=C:\app\a.jar;lib', '-o', '-Xmx64m', '-hooks',
            '-prop', 'from.option=replaced', '-prop', 'fresh=1',
            'tessaly/test/PrintProperties', 'from.option', 'fresh', 'java.class.path', 'missing',
            'standin.vm.version', 'standin.vm.option.3', 'standin.vm.option.5')
        self.assertEqual(result.returncode, 0, result.stderr)
        # setProperty hands back the previous value, or null for a new one.
        self.assertEqual([l for l in lines if l.startswith('previous=')], ['previous=(a string)', 'previous=(null)'])
        for expected in ['from.option=replaced', 'fresh=1', r'java.class.path=C:\app\a.jar;lib', 'missing=null',
                         'standin.vm.version=0x00010002', 'standin.vm.option.3=vfprintf', 'standin.vm.option.5=exit']:
            self.assertIn(expected, lines)

    def test_streams_redirected_to_files(self):
        out = os.path.join(self.work, 'out.txt')
        err = os.path.join(self.work, 'err.txt')
        with open(out, 'w') as f:
            f.write('old contents that must go\n')
        result, lines, _ = self.jvm('-hooks', '-out', e2e.wine_path(out), '-err', e2e.wine_path(err),
                                    'tessaly/test/PrintBoth', 'a', 'b')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('redirect_out=1', lines)
        with open(out, 'rb') as f:
            self.assertEqual(f.read(), b'out:a\r\nout:b\r\n')
        with open(err, 'rb') as f:
            self.assertEqual(f.read(), b'err:a\r\nerr:b\r\n')
        self.assertNotIn('out:a', result.stdout)

    def test_stream_to_named_pipe_and_console(self):
        result, lines, _ = self.jvm('-hooks', '-out', 'PIPE', 'tessaly/test/PrintArgs', 'piped')
        self.assertIn('pipe=args=1\\r\\npiped\\r\\n', lines)
        result, lines, _ = self.jvm('-console', '-hooks', '-out', 'CONOUT$', 'tessaly/test/PrintArgs', 'x')
        self.assertIn('console=1', lines)
        self.assertIn('redirect_out=1', lines)

    def test_unopenable_output_file_is_an_exception(self):
        missing = e2e.wine_path(os.path.join(self.work, 'no', 'such', 'out.txt'))
        result, lines, hooked = self.jvm('-hooks', '-out', missing, 'tessaly/test/PrintArgs', 'x')
        self.assertIn('exception=FileOutputStream', lines)
        self.assertIn('redirect_out=0', lines)
        self.assertEqual(hooked, 'Exception in thread "main" ')
        self.assertIn('java.io.FileNotFoundException: %s (' % missing, result.stderr)

    def test_exception_described_through_hook_and_system_err(self):
        err = os.path.join(self.work, 'err.txt')
        result, lines, hooked = self.jvm('-hooks', '-err', e2e.wine_path(err), 'tessaly/test/Throw', 'boom')
        self.assertEqual(hooked, 'Exception in thread "main" ')
        self.assertIn('exception=main', lines)
        self.assertIn('main_ok=0', lines)
        # Described once and cleared: the probe went on to destroy the VM.
        self.assertIn('destroy=0', lines)
        with open(err, 'rb') as f:
            trace = f.read().decode()
        self.assertTrue(trace.startswith('java.lang.IllegalStateException: boom\r\n\tat '), trace)
        # Without hooks the heading goes to the standard error stream.
        result, lines, hooked = self.jvm('no/Such')
        self.assertEqual(hooked, '')
        self.assertIn('Exception in thread "main" java.lang.NoClassDefFoundError: no/Such', result.stderr)

    def test_system_exit(self):
        for args, status in [(['-hooks'], 7), (['-hooks'], 0), ([], 5)]:
            with self.subTest(args=args, status=status):
                result, lines, _ = self.jvm(*args, 'tessaly/test/Exit', str(status))
                self.assertEqual(result.returncode, status)
                self.assertNotIn('main_ok=1', lines)
                if args:
                    # The hook runs on a thread of the runtime, not the caller's.
                    self.assertEqual(lines[-2:], ['exit_hook=%d' % status, 'exit_hook_thread=other'])
                else:
                    self.assertFalse(any(l.startswith('exit_hook') for l in lines))

    def test_unknown_option_fails_creation(self):
        result, lines, hooked = self.jvm('-hooks', '-o', '-Xfoo', 'tessaly/test/PrintArgs')
        self.assertIn('create=-1', lines)
        self.assertEqual(hooked, 'Unrecognized option: -Xfoo\n')
        # Hooks placed after the option miss its complaint.
        result, lines, hooked = self.jvm('-o', '-Xfoo', '-hooks', 'tessaly/test/PrintArgs')
        self.assertIn('create=-1', lines)
        self.assertEqual(hooked, '')
        self.assertIn('Unrecognized option: -Xfoo', result.stderr)

    def test_bad_heap_sizes(self):
        # Too small: found while starting, then the abort hook.
        result, lines, hooked = self.jvm('-hooks', '-o', '-Xmx1k', 'tessaly/test/PrintArgs')
        self.assertEqual(hooked, 'Error occurred during initialization of VM\nToo small maximum heap\n')
        self.assertEqual(lines[-1], 'abort_hook=1')
        self.assertEqual(result.returncode, 70)
        # Not a size at all: creation fails.
        result, lines, hooked = self.jvm('-hooks', '-o', '-Xmxlots', 'tessaly/test/PrintArgs')
        self.assertIn('create=-6', lines)  # JNI_EINVAL
        self.assertEqual(hooked, 'Invalid maximum heap size: -Xmxlots\n')

    def test_abort_from_main(self):
        result, lines, _ = self.jvm('-hooks', 'tessaly/test/Abort')
        self.assertEqual(lines[-1], 'abort_hook=1')
        self.assertEqual(result.returncode, 70)

    def test_destroy_waits_for_non_daemon_thread(self):
        result, lines, _ = self.jvm('-hooks', 'tessaly/test/Linger', '700')
        self.assertEqual(result.returncode, 0, result.stderr)
        order = [l for l in lines if l in ('linger main done', 'main_ok=1', 'linger thread done', 'destroy=0')]
        self.assertEqual(order, ['linger main done', 'main_ok=1', 'linger thread done', 'destroy=0'])

    def test_stop_call_on_attached_thread(self):
        # The thread name counts only with a JNI version the runtime supports.
        for version, name in [('00010005', 'Thread-0'), ('00010002', 'Kestrin stopper thread')]:
            with self.subTest(version=version):
                result, lines, _ = self.jvm('-hooks', '-attach-version', version, '-stop', 'stop now',
                                            'tessaly/test/WaitForStop', timeout=30)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn('stop_attach=0', lines)
                self.assertIn('stop call in thread %s args=stop now' % name, lines)
                self.assertLess(lines.index('waiting for stop'), lines.index('stopped'))
                self.assertIn('stop_detach=0', lines)
                self.assertIn('destroy=0', lines)


if __name__ == '__main__':
    unittest.main()
