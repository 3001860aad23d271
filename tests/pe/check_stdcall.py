#!/usr/bin/env python3
"""Structural check of the 32-bit objects: every procedure that Windows or
the Java runtime calls must have the Win32 calling convention (stdcall),
which on i686 shows in its symbol as the `@N` suffix of the bytes of its
arguments. A routine compiled with the C convention would crash only on
the 32-bit build, which cannot run here.

    check_stdcall.py --nm NM OBJECT...
"""
import argparse
import os
import re
import subprocess
import sys

# object file (as its name ends), routine, bytes of arguments
EXPECTED = [
    ('service/service_run.cpp.obj', 'service_main', 8),
    ('service/service_run.cpp.obj', 'service_control_handler', 4),
    ('service/service_run.cpp.obj', 'service_worker_thread', 4),
    ('service/service_run.cpp.obj', 'service_stop_thread', 4),
    ('service/service_run.cpp.obj', 'service_stop_watchdog', 4),
    ('launcher/output_capture.cpp.obj', 'pipe_reader_thread', 4),
    ('os/win32/splash.cpp.obj', 'thread_trampoline', 4),
    ('os/win32/java_support.cpp.obj', 'ctrl_trampoline', 4),   # the console control handler
    ('launcher/jvm_hooks.cpp.obj', 'jvm_vfprintf_hook', 12),
    ('launcher/jvm_hooks.cpp.obj', 'jvm_exit_hook', 4),
    ('launcher/jvm_hooks.cpp.obj', 'jvm_abort_hook', 0),
]


def defined_symbols(nm, path):
    out = subprocess.run([nm, path], check=True, capture_output=True, text=True).stdout
    return [line.split()[-1] for line in out.splitlines() if len(line.split()) == 3 and line.split()[1] in 'tT']


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--nm', required=True)
    parser.add_argument('objects', nargs='+')
    args = parser.parse_args()
    problems = []
    for suffix, routine, size in EXPECTED:
        found = [o for o in args.objects if o.replace(os.sep, '/').endswith(suffix)]
        if len(found) != 1:
            problems.append('%s: no single object among those given' % suffix)
            continue
        # The mangled name holds the routine's length and name.
        pattern = re.compile(r'%d%s[A-Za-z0-9_]*?(@(\d+))?$' % (len(routine), re.escape(routine)))
        matches = [m for m in (pattern.search(s) for s in defined_symbols(args.nm, found[0])) if m]
        if not matches:
            problems.append('%s: %s is not defined there' % (suffix, routine))
        elif any(m.group(2) != str(size) for m in matches):
            problems.append('%s: %s is %s, expected stdcall @%d' % (
                suffix, routine, ', '.join(m.group(0) for m in matches), size))
    for p in problems:
        print(p)
    print('%d routines checked, %d problems' % (len(EXPECTED), len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
