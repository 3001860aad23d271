"""The service host under Wine's service manager, with the real 64-bit
console executable and the stand-in runtime: installing and removing the
service, a run started by the manager and its two stops, the failures of a
run, the watchdog, and the start switch given by hand. Each test installs
under a service name of its own and removes the service at its end."""
import os
import time

import service_support as ss
from service_support import RUNNING, STOPPED
import tessaly_e2e as e2e

INFO, ERROR = (4, 0x40000001), (1, 0xC0000002)
EVENT_KEY = r'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application' + '\\'
SERVICE_KEY = r'HKLM\SYSTEM\CurrentControlSet\Services' + '\\'


def setUpModule():
    ss.start()


def tearDownModule():
    ss.stop()


def info(text):
    return INFO + (text,)


def error(text):
    return ERROR + (text,)


class InstallTest(ss.ServiceTestCase):
    def test_registration_registry_values_and_removal(self):
        name = 'TessalyInstall'
        cfg = self.service_configuration(name, service_description='Installed by a test',
                                         service_manual_start='1', service_dependencies='Dep One;Dep2;;Ignored')
        exe = self.service_exe(cfg)
        result = self.install(exe, 'ignored', 'words', remove_as=name)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, 'Service installed: %s\n' % name, ''))
        q = self.query(name)
        self.assertEqual(q['config_type'], '16')
        self.assertEqual(q['start_type'], '3')
        self.assertEqual(q['error_control'], '1')
        self.assertEqual(e2e.unescape(q['binary']), '"%s" -startlauncherinservicemode' % e2e.wine_path(exe))
        # Wine's CreateServiceA keeps only the first name of the list, the
        # rest garbled (the whole list is checked natively).
        self.assertEqual(q['stored_dependencies'].split('|')[0], 'Dep One')
        self.assertEqual(q['account'], 'LocalSystem')
        self.assertEqual(q['display_name'], name)
        events = ss.reg_query(EVENT_KEY + name)
        self.assertEqual(events, {'EventMessageFile': ('REG_EXPAND_SZ', e2e.wine_path(exe)),
                                  'TypesSupported': ('REG_DWORD', '0x7')})
        self.assertEqual(ss.reg_query(SERVICE_KEY + name)['Description'], ('REG_EXPAND_SZ', 'Installed by a test'))

        result = self.exe(exe, '-install')
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, '', 'Service is already installed: %s\n' % name))

        ss.wine(['reg', 'add', EVENT_KEY + name, '/v', 'EventMessageFile', '/t', 'REG_EXPAND_SZ', '/d', 'stale',
                 '/f'])
        result = self.exe(exe, '-uninstall', 'other')
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, 'Service uninstalled: %s\n' % name, ''))
        self.assertEqual(self.query(name).get('error'), '1060')
        # The event-log source stays.
        self.assertEqual(ss.reg_query(EVENT_KEY + name)['EventMessageFile'], ('REG_EXPAND_SZ', 'stale'))

        result = self.exe(exe, '-uninstall')
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, '')
        self.assertTrue(result.stderr.startswith('Service does not exist.'), result.stderr)

        # Installed again: the existing source key is written again.
        result = self.exe(exe, '-install')
        self.assertEqual(result.stdout, 'Service installed: %s\n' % name)
        self.assertEqual(ss.reg_query(EVENT_KEY + name)['EventMessageFile'], ('REG_EXPAND_SZ', e2e.wine_path(exe)))

    def test_failed_event_log_step_leaves_the_service_installed(self):
        name = 'TessalyNoSource'
        key = EVENT_KEY[len('HKLM\\'):] + name
        # A link to a key that cannot be made: the source key cannot be
        # created or opened.
        values, _ = ss.probe('registry_link', key, r'\Registry\Machine\TessalyMissing\Deeper\Key')
        self.assertEqual(values.get('linked'), '1')
        self.addCleanup(ss.probe, 'registry_unlink', key)
        exe = self.service_exe(self.service_configuration(name))
        result = self.install(exe, remove_as=name)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, '')
        self.assertNotEqual(result.stderr, '')
        self.assertNotIn('Service', result.stderr)
        self.assertEqual(self.query(name)['config_type'], '16')
        result = self.exe(exe, '-install')
        self.assertEqual((result.stdout, result.stderr), ('', 'Service is already installed: %s\n' % name))

    def test_interactive_without_description(self):
        name = 'TessalyInteractive'
        exe = self.service_exe(self.service_configuration(name, service_interactive='1'))
        result = self.install(exe, remove_as=name)
        self.assertEqual(result.stdout, 'Service installed: %s\n' % name, result.stderr)
        q = self.query(name)
        self.assertEqual((q['config_type'], q['start_type'], q['stored_dependencies']), ('272', '2', ''))
        self.assertNotIn('Description', ss.reg_query(SERVICE_KEY + name))
        self.assertEqual(ss.reg_query(EVENT_KEY + name)['TypesSupported'], ('REG_DWORD', '0x7'))

    def test_names_the_manager_refuses_leave_the_registry_alone(self):
        exe = self.service_exe(self.service_configuration('TessalyUnused', service_name_from_command_line='1'))
        for name in ['', 'Tessaly\\Slash', 'T' * 300]:
            with self.subTest(name=name[:20]):
                result = self.install(exe, name, 'description', remove_as=name or None)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, '')
                self.assertNotEqual(result.stderr, '')
                self.assertIsNone(ss.reg_query(EVENT_KEY + name.split('\\')[0] if name else EVENT_KEY + 'x'))

    def test_nothing_is_cut_to_fit(self):
        name = 'TessalyTooLong'
        exe = self.service_exe(self.service_configuration(name, service_name_from_command_line='1'))
        result = self.install(exe, name, 'd' * 2100, remove_as=name)
        self.assertEqual(result.stdout, '')
        self.assertRegex(result.stderr, r'^The service was not installed: its command line needs \d+ characters, '
                                        r'more than the 2047 that fit\.\n$')
        self.assertEqual(self.query(name).get('error'), '1060')
        self.assertIsNone(ss.reg_query(EVENT_KEY + name))

    def test_command_line_the_manager_would_expand_is_refused(self):
        # The manager expands %NAME% in the command line at each start: a
        # pair of '%' in a name, a description or the executable's path
        # would start the service under other values, or not at all.
        expanded = 'The service was not installed: the service manager would expand what stands between the ' \
                   "'%' signs of its command line: "
        exe = self.service_exe(self.service_configuration('TessalyUnused', service_name_from_command_line='1'))
        for name, description in [('Pct%PATH%x', 'plain'), ('TessalyPct', 'desc %WINDIR%')]:
            with self.subTest(name=name, description=description):
                result = self.install(exe, name, description, '0', remove_as=name)
                self.assertEqual((result.returncode, result.stdout), (0, ''))
                self.assertTrue(result.stderr.startswith(expanded), result.stderr)
                self.assertIn(description, result.stderr)
                self.assertEqual(self.query(name).get('error'), '1060')
                self.assertIsNone(ss.reg_query(EVENT_KEY + name))

        name = 'TessalyPctDir'
        folder = os.path.join(self.work, 'p%WINDIR%d')
        os.makedirs(folder)
        exe = self.service_exe(self.service_configuration(name))
        moved = os.path.join(folder, 'Tessaly.exe')
        os.replace(exe, moved)
        result = self.install(moved, remove_as=name)
        self.assertEqual(result.stdout, '')
        self.assertTrue(result.stderr.startswith(expanded), result.stderr)
        self.assertEqual(self.query(name).get('error'), '1060')
        self.assertIsNone(ss.reg_query(EVENT_KEY + name))

        # A lone '%' stays as it is.
        name = 'Tessaly100%'
        exe = self.service_exe(self.service_configuration('TessalyUnused', service_name_from_command_line='1'),
                               name='Lone.exe')
        result = self.install(exe, name, '', '1', remove_as=name)
        self.assertEqual(result.stdout, 'Service installed: %s\n' % name, result.stderr)

    def test_start_switch_by_hand_and_service_only(self):
        exe = self.service_exe(self.service_configuration('TessalyByHand', main_class='tessaly.test.PrintArgs'))
        result = self.exe(exe, '-startlauncherinservicemode')
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, '')
        self.assertTrue(result.stderr.startswith('Internal error RC000003\n\nReason: '), result.stderr)
        self.assertGreater(len(result.stderr), len('Internal error RC000003\n\nReason: \n'))
        self.assertEqual(self.output(), '')

        exe = self.service_exe(self.service_configuration('TessalyOnly', main_class='tessaly.test.PrintArgs',
                                                          service_only='1'), name='Only.exe')
        result = self.exe(exe, 'x')
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, 'This program can only be run as a service.\n', ''))
        self.assertFalse(os.path.exists(os.path.join(self.work, 'out.log')))


class RunTest(ss.ServiceTestCase):
    def run_service(self, name, **items):
        """Installs and starts a service; returns the executable and the
        process id."""
        exe = self.service_exe(self.service_configuration(name, **items))
        result = self.install(exe, remove_as=name)
        self.assertEqual(result.stdout, 'Service installed: %s\n' % name, result.stderr)
        started = self.start_service(name)
        return exe, started['pid']

    def stop(self, name):
        values, result = ss.probe('service_control', name, 1)
        # Stop-pending; or, when the stop was quick, already stopped: the
        # manager may answer with a record reported after the control.
        self.assertIn((values.get('state'), values.get('wait_hint')), [('3', '40000'), ('1', '0')], result.stdout)
        return self.wait_state(name, STOPPED)

    def assertStatus(self, q, state, exit_code='0', service_code='0'):
        self.assertEqual((q['type'], q['state'], q['controls'], q['win32_exit_code'], q['service_exit_code'],
                          q['check_point'], q['wait_hint']),
                         ('16', str(state), '5', exit_code, service_code, '0', '0'), q)

    def test_round_trip_of_the_command_line_values(self):
        name = 'Tessaly "Quoted" Svc'
        description = 'says "hi" \\" and \\\\ ends in \\'
        exe = self.service_exe(self.service_configuration('TessalyUnused', main_class='tessaly.test.Service',
                                                          service_name_from_command_line='1'))
        result = self.install(exe, name, description, '0', remove_as=name)
        self.assertEqual(result.stdout, 'Service installed: %s\n' % name, result.stderr)
        self.assertEqual(e2e.unescape(self.query(name)['binary']),
                         '"%s" -startlauncherinservicemode "Tessaly \\"Quoted\\" Svc" '
                         '"says \\"hi\\" \\\\\\" and \\\\ ends in \\\\" 0' % e2e.wine_path(exe))
        self.start_service(name)
        self.assertTrue(self.wait_for_output('waiting for stop'), self.output())
        self.assertIn('kestrin.service.name=%s\n' % name, self.output())
        self.assertIn('kestrin.service.description=%s\n' % description, self.output())
        self.assertIn('kestrin.service.starttype=0\n', self.output())
        self.assertStatus(self.stop(name), STOPPED)

    def test_stop_through_the_stop_arguments(self):
        name = 'TessalyStopCall'
        self.run_service(name, main_class='tessaly.test.Service', service_interactive='1',
                         static_arguments='st', app_arguments='app1 "app 2"',
                         service_start_arguments='a "b c"', min_java_version='0x00010002')
        self.assertTrue(self.wait_for_output('waiting for stop'), self.output())
        self.assertIn('main args=[st][a][b c]\n', self.output())
        # An interrogation answers the record unchanged. (Installed
        # interactive: Wine answers the registered type, 0x110, whatever
        # type the service reports; the reported record is checked natively.)
        values, _ = ss.probe('service_control', name, 4)
        self.assertEqual(values['type'], '272')
        values['type'] = '16'
        self.assertStatus(values, RUNNING)
        q = self.stop(name)
        q['type'] = '16'
        self.assertStatus(q, STOPPED)
        self.assertIn('stop call in thread Kestrin stopper thread args=[st][app1][app 2]\nstopped\n', self.output())
        self.assertEqual(self.events(), [info('The %s service has started.' % name),
                                         info('The %s service has stopped.' % name)])

    def test_stop_through_system_exit_while_a_thread_runs(self):
        name = 'TessalyExitStop'
        _, pid = self.run_service(name, main_class='tessaly.test.Linger', service_start_arguments='600000',
                                  stop_with_system_exit='1')
        self.assertTrue(self.wait_for_output('linger main done'), self.output())
        # main has returned; its thread keeps the service running.
        self.assertStatus(self.query(name), RUNNING)
        # The process is gone with its stopped report: watch it from before.
        watcher = ss.Started(['process_exit', pid, 60000])
        self.assertTrue(e2e.wait_for(lambda: 'opened' in watcher.values() or watcher.proc.poll() is not None, 60))
        self.assertStatus(self.stop(name), STOPPED)
        values = watcher.finish()
        self.assertEqual((values.get('ended'), values.get('exit_code')), ('1', '0'))
        self.assertEqual(self.events(), [info('The %s service has started.' % name),
                                         info('The %s service has stopped.' % name)])

    def test_main_that_returns_with_no_thread_left(self):
        name = 'TessalyReturns'
        self.run_service(name, main_class='tessaly.test.PrintArgs', service_start_arguments='one')
        self.assertStatus(self.wait_state(name, STOPPED), STOPPED)
        self.assertEqual(self.output(), 'args=1\none\n')
        self.assertTrue(self.wait_for_event('The %s service has stopped.' % name))
        self.assertEqual(self.events(), [info('The %s service has started.' % name),
                                         info('The %s service has stopped.' % name)])

    def test_stop_call_that_throws(self):
        name = 'TessalyStopThrows'
        self.run_service(name, main_class='tessaly.test.Service', service_stop_arguments='throw')
        self.assertTrue(self.wait_for_output('waiting for stop'), self.output())
        self.assertStatus(self.stop(name), STOPPED, '1066', '1013')
        events = self.events()
        self.assertEqual(events[0], info('The %s service has started.' % name))
        self.assertEqual(events[-1], error('The %s service failed to start.' % name))
        self.assertTrue(any(t and t.startswith('Error invoking method: main') for _, _, t in events), events)

    def test_jvm_that_cannot_be_created(self):
        name = 'TessalyNoJvm'
        self.run_service(name, main_class='tessaly.test.Service', jvm_options='-Xfoo')
        self.assertStatus(self.wait_state(name, STOPPED), STOPPED, '1066', '1013')
        events = self.events()
        self.assertEqual(events[0], info('The %s service has started.' % name))
        self.assertEqual(events[-1], error('The %s service failed to start.' % name))
        self.assertTrue(any(t and t.startswith('Unable to create JVM instance') for _, _, t in events), events)

    def test_main_class_that_cannot_be_found(self):
        name = 'TessalyNoClass'
        _, pid = self.run_service(name, main_class='tessaly.test.Missing')
        values, _ = ss.probe('process_exit', pid, 60000)
        self.assertEqual((values.get('ended'), values.get('exit_code')), ('1', str(2 ** 32 - 1)))
        events = self.events()
        self.assertEqual(events[0], info('The %s service has started.' % name))
        self.assertTrue(any(t and t.startswith('Error locating class: tessaly/test/Missing') for _, _, t in events),
                        events)
        self.assertEqual([e for e in events if 'stopped' in (e[2] or '') or 'failed' in (e[2] or '')], [])

    def test_stop_during_a_slow_creation_or_main_class_load(self):
        # The runtime takes as long to create, or to load the main class (its
        # static initialisers), as the test wants: a stop then ends the run
        # as soon as that is over, without calling main and without the
        # watchdog.
        for option, marker in [('standin.create.hold', '.creating'), ('standin.load.hold', '.loading')]:
            with self.subTest(option=option):
                name = 'TessalySlow' + marker[1:]
                self.log_offset = ss.log_size()
                release = os.path.join(self.work, marker[1:])
                self.run_service(name, main_class='tessaly.test.Service',
                                 jvm_options='-D%s=%s' % (option, e2e.wine_path(release)))
                self.assertTrue(e2e.wait_for(lambda: os.path.exists(release + marker)))
                values, result = ss.probe('service_control', name, 1)
                self.assertEqual((values.get('state'), values.get('wait_hint')), ('3', '40000'), result.stdout)
                self.assertEqual(self.query(name)['state'], '3')
                released = time.time()
                open(release, 'w').close()
                self.assertStatus(self.wait_state(name, STOPPED), STOPPED)
                self.assertLess(time.time() - released, 25)
                self.assertEqual(self.output(), '')
                self.assertTrue(self.wait_for_event('The %s service has stopped.' % name))
                self.assertEqual(self.events(), [info('The %s service has started.' % name),
                                                 info('The %s service has stopped.' % name)])

    def test_system_exit_with_a_status_is_a_failure(self):
        # A non-zero status is a failure; 0 a clean stop.
        for status, codes, final in [('3', ('1066', '1013'), error('The %s service failed to start.')),
                                     ('0', ('0', '0'), info('The %s service has stopped.'))]:
            with self.subTest(status=status):
                name = 'TessalyExit' + status
                self.log_offset = ss.log_size()
                self.run_service(name, main_class='tessaly.test.Exit', service_start_arguments=status)
                self.assertStatus(self.wait_state(name, STOPPED), STOPPED, *codes)
                self.assertTrue(e2e.wait_for(lambda: len(self.events()) >= 2), self.events())
                self.assertEqual(self.events(), [info('The %s service has started.' % name),
                                                 (final[0], final[1], final[2] % name)])

    def test_stop_that_overruns_the_watchdog(self):
        name = 'TessalyWatchdog'
        self.run_service(name, main_class='tessaly.test.Service', service_stop_arguments='ignore')
        self.assertTrue(self.wait_for_output('waiting for stop'), self.output())
        asked = time.time()
        values, _ = ss.probe('service_control', name, 1)
        self.assertEqual(values.get('state'), '3')
        self.assertTrue(self.wait_for_event('The %s service has timed out during a stop request and will be '
                                            'terminated.' % name, timeout=120))
        self.assertGreaterEqual(time.time() - asked, 29.5)
        self.assertStatus(self.wait_state(name, STOPPED), STOPPED)
        self.assertEqual(self.events()[-2:], [
            error('The %s service has timed out during a stop request and will be terminated.' % name),
            info('The %s service has stopped.' % name)])
