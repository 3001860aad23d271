"""The configuration generator as the build runs it: a configuration file in,
the resources the launcher reads out."""
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
import tessaly_config  # noqa: E402


def strings_of_bundle(path):
    """The string-table items of a bundle the generator wrote, by id."""
    with open(path, 'rb') as f:
        data = f.read()
    strings, offset = {}, 0
    while offset < len(data):
        rtype, rid, _lang, size = struct.unpack_from('<IIII', data, offset)
        offset += 16
        if rtype == tessaly_config.RT_STRING:
            at = offset
            for i in range(16):
                (length,) = struct.unpack_from('<H', data, at)
                strings[(rid - 1) * 16 + i] = data[at + 2:at + 2 + 2 * length].decode('utf-16-le')
                at += 2 + 2 * length
        offset += size
    return strings


class ValueRuleTest(unittest.TestCase):
    def generate(self, text):
        """The string-table items the generator makes of the configuration
        file whose bytes are `text`."""
        with tempfile.TemporaryDirectory() as work:
            config, bundle = os.path.join(work, 'app.cfg'), os.path.join(work, 'bundle')
            with open(config, 'wb') as f:
                f.write(b'# an application\nmain_class = a.B\n' + text + b'\nservice_name = after\n')
            self.assertEqual(tessaly_config.main([config, '--bundle', bundle]), 0)
            return strings_of_bundle(bundle)

    def test_one_blank_after_the_equals_sign_is_dropped_and_the_rest_kept_byte_for_byte(self):
        options = tessaly_config.ITEMS['jvm_options']
        cases = [
            (b'jvm_options = -Xmx1m', '-Xmx1m'),
            (b'jvm_options=-Xmx1m', '-Xmx1m'),
            (b'jvm_options =  -Xmx1m', ' -Xmx1m'),
            (b'jvm_options = -Xmx1m  ', '-Xmx1m  '),
            (b'jvm_options = -Xmx1m \r', '-Xmx1m '),
            (b'jvm_options =\t-Xmx1m\t', '\t-Xmx1m\t'),
            (b'jvm_options =   ', '  '),
            (b'jvm_options = ', ''),
            (b'jvm_options =', ''),
            (b'  jvm_options\t= a = b # c ', 'a = b # c '),
            (b'jvm_options = -Dname=caf\xe9 ', '-Dname=caf\xe9 '),
        ]
        for text, value in cases:
            with self.subTest(text=text):
                strings = self.generate(text)
                self.assertEqual(strings[options], value)
                self.assertEqual(strings[tessaly_config.ITEMS['service_name']], 'after')


class EmbeddedNameLimitTest(unittest.TestCase):
    # No file system here holds a name of more than 255 bytes, so the limit
    # is reached through the generator's interface, not an `embed` line.
    def test_names_of_up_to_260_characters_are_embedded(self):
        for length, accepted in ((1, True), (259, True), (260, True), (261, False), (0, False)):
            with self.subTest(length=length):
                cfg = tessaly_config.Configuration()
                name = 'n' * length
                if accepted:
                    cfg.embed_bytes(name, b'data', 1)
                    self.assertEqual(cfg.embedded_resource(),
                                     struct.pack('<i', 1) + name.encode() + b'\0' + struct.pack('<QI', 1, 4) + b'data')
                else:
                    with self.assertRaises(ValueError):
                        cfg.embed_bytes(name, b'data', 1)
                    self.assertEqual(cfg.embedded_resource(), b'\0')


if __name__ == '__main__':
    unittest.main()
