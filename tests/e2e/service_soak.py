#!/usr/bin/env python3
"""Soak of the service host under Wine's service manager: one installed
service started and stopped again and again, the stop alternating between
the stop call of main and System.exit. Every cycle must reach RUNNING, the
application must start, the stop must reach STOPPED with exit code 0, and
the cycle's events must hold the started and stopped messages.

    service_soak.py [CYCLES]     (default 20; CI runs 20)

Prints one line per cycle and, at the end, the cycles, the failures and
the median times from the start request to RUNNING and from the stop
request to STOPPED. Exits 1 when a cycle failed.
"""
import os
import shutil
import statistics
import sys

import service_support as ss
import tessaly_e2e as e2e

NAME = 'TessalySoak'


class Soak(ss.ServiceTestCase):
    def runTest(self):
        pass


def main():
    cycles = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    ss.start()
    soak = Soak()
    soak.setUp()
    try:
        # One copy per stop method; the installed path gets the one a
        # cycle uses while the service is stopped.
        copies = {}
        for method, flag in (('stop call', '0'), ('System.exit', '1')):
            cfg = soak.service_configuration(NAME, main_class='tessaly.test.Service', stop_with_system_exit=flag)
            copies[method] = soak.service_exe(cfg, name='soak-%s.exe' % flag)
        exe = os.path.join(soak.work, 'Tessaly.exe')
        shutil.copyfile(copies['stop call'], exe)
        soak.remove(NAME)   # left by a run that was cut short
        result = soak.exe(exe, '-install')
        if result.stdout != 'Service installed: %s\n' % NAME:
            print('install failed: %s%s' % (result.stdout, result.stderr))
            return 1
        failures, running_ms, stopped_ms = 0, [], []
        for cycle in range(1, cycles + 1):
            method = 'stop call' if cycle % 2 else 'System.exit'
            shutil.copyfile(copies[method], exe)
            offset = ss.log_size()
            try:   # the last cycle's output must not count for this one
                os.remove(os.path.join(soak.work, 'out.log'))
            except OSError:
                pass
            problems = []
            started, _ = ss.probe('service_start', NAME)
            if started.get('state') != str(ss.RUNNING):
                problems.append('not running: %s' % started)
            else:
                running_ms.append(int(started['running_ms']))
            if not soak.wait_for_output('waiting for stop'):
                problems.append('the application did not start: %r' % soak.output())
            stopped, _ = ss.probe('service_stop', NAME, 60000)
            if (stopped.get('state'), stopped.get('win32_exit_code')) != (str(ss.STOPPED), '0'):
                problems.append('not stopped: %s' % stopped)
            else:
                stopped_ms.append(int(stopped['stopped_ms']))

            def messages():
                return [e['texts'][0][1] for e in ss.events_since(offset) if e['texts']]
            expected = ['The %s service has started.' % NAME, 'The %s service has stopped.' % NAME]
            if e2e.wait_for(lambda: messages() == expected, 30) is not True:
                problems.append('events: %s' % messages())
            failures += bool(problems)
            print('cycle %d (%s): %s, running after %s ms, stopped after %s ms' % (
                cycle, method, '; '.join(problems) or 'ok', started.get('running_ms'), stopped.get('stopped_ms')),
                flush=True)
            if problems:
                soak.remove(NAME)   # a stuck service: stopped and gone, installed anew
                soak.exe(exe, '-install')
        print('cycles=%d failures=%d median_start_to_running_ms=%s median_stop_to_stopped_ms=%s' % (
            cycles, failures, statistics.median(running_ms) if running_ms else '-',
            statistics.median(stopped_ms) if stopped_ms else '-'))
        return 1 if failures else 0
    finally:
        soak.remove(NAME)
        ss.stop()


if __name__ == '__main__':
    sys.exit(main())
