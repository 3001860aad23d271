"""The class path option over real directory trees, through the probe's
`classpath` command (the runtime search, then the option)."""
import os
import unittest

import tessaly_e2e as e2e

os.environ.pop('JAVA_HOME', None)

JRE_KEY = r'Software\JavaSoft\Java Runtime Environment'
STANDIN = os.environ.get('TESSALY_STANDIN_JVM',
                         os.path.join(e2e.BUILD_DIR, 'tests', 'standin_jvm', 'jvm.dll'))
DELIVERED_OPTIONS = '-Xmx512m -Dfile.encoding=UTF-8'


class ClassPathTest(e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.tree = os.path.join(self.work, 'tree')
        os.makedirs(self.tree)

    def file(self, relative):
        path = os.path.join(self.tree, relative.replace('\\', '/'))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, 'wb').close()
        return path

    def classpath(self, cfg=None, extra_env=None):
        """Runs the probe, kept apart from the tree, in the tree."""
        values, result = self.probe(cfg, 'classpath', cwd=self.tree, extra_env=extra_env,
                                    directory=os.path.join(self.work, 'probe'))
        self.assertEqual(result.returncode, 0, result.stderr)
        values['stderr'] = result.stderr
        return values

    def test_delivered_items_over_the_example_directory(self):
        self.file('a.jar')
        self.file(r'lib\b.zip')
        self.file(r'lib\c.txt')
        self.file('notes.ZIP')
        values = self.classpath()
        self.assertEqual(values['built'], '1')
        self.assertEqual(values['jvm_options'],
                         DELIVERED_OPTIONS + r' "-Djava.class.path=.;.\a.jar;.\lib\b.zip;.\notes.ZIP;*.jar"')
        self.assertEqual(values['stderr'], '')

    def test_archives_at_any_depth_in_listing_order(self):
        for name in (r'lib\b.Zip', r'lib\A.JAR', r'lib\x\y\z.jar', r'lib\x\first.zip', r'lib\m.jar.bak',
                     r'lib\dir.jar\inner.zip', r'lib\empty\none.txt'):
            self.file(name)
        values = self.classpath(e2e.configuration(class_path='lib\\;missing;*.jar'))
        self.assertEqual(values['jvm_options'], DELIVERED_OPTIONS + ' "-Djava.class.path='
                         r'lib\;lib\A.JAR;lib\b.Zip;lib\dir.jar\inner.zip;lib\x\first.zip;lib\x\y\z.jar;'
                         'missing;*.jar"')
        self.assertEqual(values['class_path'], 'lib')  # cut by the walk and the scan

    def test_directory_that_cannot_be_listed_stops_with_rc000001(self):
        # A directory the process can see but not list: its search pattern is
        # longer than an ANSI path may be.
        directory = self.tree
        while len(e2e.wine_path(directory)) < 258:
            directory = os.path.join(directory, 'd' * min(100, 258 - len(e2e.wine_path(directory)) - 1))
        self.assertEqual(len(e2e.wine_path(directory)), 258)
        os.makedirs(directory)
        self.file(os.path.join(directory, 'x.jar'))
        values = self.classpath(e2e.configuration(class_path='.;' + e2e.wine_path(directory)))
        self.assertEqual(values['built'], '0')
        self.assertEqual(values['jvm_options'], DELIVERED_OPTIONS)
        self.assertRegex(values['stderr'], r'^Internal error RC000001\n\nReason: \S.*\n\n$')

    def test_java_home_variable_takes_the_registry_java_home(self):
        jdk = os.path.join(self.work, 'jdk')
        os.makedirs(os.path.join(jdk, 'lib'))
        open(os.path.join(jdk, 'lib', 'tools.jar'), 'wb').close()  # never listed
        self.file(r'lib\a%TESSALY_V%b.jar')
        e2e.reg_import('REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\%s\\1.6]\n"JavaHome"="%s"\n\n'
                       % (JRE_KEY.replace('\\', '\\\\'), e2e.wine_path(jdk).replace('\\', '\\\\')))
        try:
            cfg = e2e.configuration(class_path=r'%JAVA_HOME%\lib;lib',
                                    jvm_options='-De=%java_home% -Dq=%TESSALY_Q%')
            values = self.classpath(cfg, extra_env={'JAVA_HOME': r'C:\env jdk', 'TESSALY_V': 'X',
                                                    'TESSALY_Q': '"C:\\quoted dir"'})
        finally:
            e2e.reg_delete(r'HKLM\Software\JavaSoft')
        self.assertEqual(values['registry_java_home'], e2e.wine_path(jdk))
        # Names are looked up without regard to case, except JAVA_HOME itself.
        self.assertEqual(values['jvm_options'], r'-De=C:\env jdk -Dq=C:\quoted dir "-Djava.class.path=%s\lib;lib;'
                         r'lib\aXb.jar"' % e2e.wine_path(jdk))

    def test_without_registry_java_home_the_variable_is_empty(self):
        cfg = e2e.configuration(class_path=r'%JAVA_HOME%\lib', jvm_options='', jre_search_order='')
        values = self.classpath(cfg, extra_env={'JAVA_HOME': r'C:\env jdk'})
        self.assertEqual(values['jvm_options'], r' "-Djava.class.path=\lib"')

    # A Unix symbolic link to a folder shows under Wine as a folder with the
    # reparse-point attribute, as a junction or symbolic link does on
    # Windows; one to a file shows as a plain file, and one that leads
    # nowhere is not listed at all (measured).
    def launch(self, exe):
        """What the application prints of its class path."""
        result = self.run_exe(exe, ['java.class.path'])
        self.assertEqual((result.returncode, result.stderr), (0, ''), result.stdout)
        return result.stdout

    def test_linked_folders_are_scanned_and_loops_end(self):
        shared = os.path.join(self.work, 'shared')
        os.makedirs(shared)
        open(os.path.join(shared, 'p.jar'), 'wb').close()
        self.file('a.jar')
        self.file(r'lib\b.jar')
        cases = [
            ('a link to a shared folder with an archive', 'plugins', shared,
             r'.;.\a.jar;.\lib\b.jar;.\plugins\p.jar;*.jar'),
            # Without an end the loop ran to the path limit and the launch
            # ended with "Internal error RC000001".
            ('a link back up', r'lib\loop', '..', r'.;.\a.jar;.\lib\b.jar;*.jar'),
        ]
        # The delivered class path, ".;*.jar": the executable's folder.
        cfg = e2e.configuration(jre_search_order='0', jvm_path_list=e2e.wine_path(STANDIN),
                                main_class='tessaly.test.PrintProperties')
        exe = self.launcher(cfg, directory=self.tree)
        for what, name, target, class_path in cases:
            with self.subTest(what):
                link = os.path.join(self.tree, name.replace('\\', '/'))
                os.symlink(target, link)
                try:
                    self.assertEqual(self.launch(exe), 'java.class.path=%s\n' % class_path)
                finally:
                    os.remove(link)

    def test_loops_through_the_folders_above_end_at_every_folder_on_the_way_down(self):
        # The configured entry is itself a link, and the folder above its
        # target holds it twice: under the link's name and its own. Neither
        # is entered again from below; the rest of that folder is scanned.
        self.file(r'real\a.jar')
        self.file(r'other\o.jar')
        os.symlink('real', os.path.join(self.tree, 'lib'))
        os.symlink('..', os.path.join(self.tree, 'real', 'up'))
        values = self.classpath(e2e.configuration(class_path='lib'))
        self.assertEqual(values['jvm_options'],
                         DELIVERED_OPTIONS + r' "-Djava.class.path=lib;lib\a.jar;lib\up\other\o.jar"')
        self.assertEqual(values['stderr'], '')


if __name__ == '__main__':
    unittest.main()
