#!/usr/bin/env python3
"""Turns an application's configuration text into the launcher's resources.

One configuration file per application is the single source of truth: the
build turns it into string-table blocks (settings 1024..1584, messages
1600..1920), the scrambled main class (item 1200) and the embedded-files
resource (RCDATA 16000), either as files for windres, as a C++ table for the
native build, or as a bundle that `tessaly-stamp.exe` writes into an existing
executable.

Configuration text: one `name = value` per line; `#` starts a comment line.
The value is everything after the first '=' with one leading blank removed,
kept byte for byte otherwise. Names are the settings' field names, a numeric
string id, `main_class` (dotted, scrambled into 1200), `main_class_hex` (the
raw text of item 1200), `embed` (a file to carry; repeatable), or `include`
(another configuration file, read at that point).
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
KEY_FILE = os.path.join(HERE, '..', 'config', 'scramble.key')

RT_BITMAP, RT_ICON, RT_STRING, RT_RCDATA, RT_GROUP_ICON, RT_MESSAGETABLE = 2, 3, 6, 10, 14, 11
LANG_EN_US = 0x409
FIRST_BLOCK, LAST_BLOCK = 1024 // 16 + 1, 1935 // 16 + 1
EMBEDDED_FILES_ID = 16000

ITEMS = {
    'min_java_version': 1024, 'jvm_path_list': 1040, 'jvm_options': 1056,
    'class_path': 1072, 'delete_extracted_files': 1088, 'extract_location': 1104,
    'jre_search_order': 1120, 'install_switch': 1136, 'uninstall_switch': 1152,
    'service_start_switch': 1168, 'working_directory': 1184, 'main_class_hex': 1200,
    'app_arguments': 1216, 'ini_file_name': 1232, 'restore_startup_directory': 1248,
    'early_working_directory': 1264, 'service_name': 1280, 'service_description': 1296,
    'service_start_arguments': 1312, 'service_stop_arguments': 1328,
    'stop_with_system_exit': 1344, 'service_manual_start': 1360,
    'service_interactive': 1376, 'allow_multiple_instances': 1392, 'stdout_mode': 1408,
    'stderr_mode': 1424, 'stdout_file': 1440, 'stderr_file': 1456, 'splash_title': 1472,
    'splash_until_window': 1488, 'splash_seconds': 1504, 'priority_class_index': 1520,
    'service_dependencies': 1536, 'service_only': 1552, 'static_arguments': 1568,
    'service_name_from_command_line': 1584,
}

MESSAGES = {
    1600: "An instance of this program is already running.",
    1616: "Error accessing file/directory: %s",
    1632: "Error writing to file/directory: %s",
    1648: "Unable to locate suitable Java Runtime Environment on this machine.",
    1664: "Unable to load JVM: %s",
    1680: "Unable to locate JNI interfaces in %s",
    1696: "Unable to create JVM instance using %s",
    1712: "Unable to attach thread to the JVM.",
    1728: "Error locating class: %s",
    1744: "Error locating method: %s",
    1760: "Error instantiating object: %s",
    1776: "Error assigning string argument: %s",
    1792: "Error invoking method: %s",
    1808: "Service installed: %s",
    1824: "Service uninstalled: %s",
    1840: "Service is already installed: %s",
    1856: "The %s service has started.",
    1872: "The %s service has stopped.",
    1888: "The %s service failed to start.",
    1904: "The %s service has timed out during a stop request and will be terminated.",
    1920: "This program can only be run as a service.",
}


def scramble_key():
    with open(KEY_FILE, 'rb') as f:
        key = f.read().rstrip(b'\r\n')
    if len(key) != 16:
        raise SystemExit('scramble key must be 16 characters')
    return key + b'\0'   # the terminator takes part in the cycle of 17


def scramble(name):
    """Dotted class name -> upper-case hex text of item 1200."""
    key = scramble_key()
    data = name.encode('cp1252') if isinstance(name, str) else name
    return ''.join('%02X' % (b ^ key[i % 17]) for i, b in enumerate(data))


def unscramble(text):
    key = scramble_key()
    raw = bytes(int(text[i:i + 2], 16) for i in range(0, len(text) - 1, 2))
    return bytes(b ^ key[i % 17] for i, b in enumerate(raw)).split(b'\0')[0].decode('cp1252')


class Configuration:
    """Settings by string id, plus the files to embed."""

    def __init__(self):
        self.strings = dict(MESSAGES)
        self.embedded = []          # (name, filetime, bytes)
        self.embedded_raw = None    # bytes that replace the whole resource

    def set(self, name, value):
        if name == 'main_class':
            self.strings[1200] = scramble(value)
        elif name == 'embed':
            self.embed_file(value)
        elif name in ITEMS:
            self.strings[ITEMS[name]] = value
        elif name.isdigit():
            self.strings[int(name)] = value
        else:
            raise ValueError('unknown configuration name: %s' % name)

    def embed_file(self, path, name=None, filetime=None):
        """Carries the file at `path`, by default under its own name and with
        its own last-write time."""
        with open(path, 'rb') as f:
            data = f.read()
        if filetime is None:
            filetime = unix_to_filetime(os.stat(path).st_mtime_ns)
        self.embed_bytes(name or os.path.basename(path), data, filetime)

    def embed_bytes(self, name, data, filetime):
        """Carries `data` as a file called `name` whose last write was at
        `filetime` (a Win32 FILETIME: 100 ns units since 1601-01-01 UTC)."""
        check_embedded_file(name, data, filetime)
        for other, _, _ in self.embedded:
            if folded_name(other) == folded_name(name):
                raise ValueError('embedded file name %r is the same file as %r on Windows' % (name, other))
        self.embedded.append((name, filetime, bytes(data)))

    @classmethod
    def parse(cls, text, base_dir='.'):
        cfg = cls()
        for lineno, line in enumerate(text.splitlines(), 1):
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            if '=' not in line:
                raise ValueError('line %d: expected name = value' % lineno)
            name, value = line.split('=', 1)
            if value.startswith(' '):
                value = value[1:]
            name = name.strip()
            if name == 'include':
                included = cls.load(os.path.join(base_dir, value))
                cfg.strings.update(included.strings)
                for entry_name, filetime, data in included.embedded:
                    cfg.embed_bytes(entry_name, data, filetime)
                continue
            if name == 'embed':
                value = os.path.join(base_dir, value)
            cfg.set(name, value)
        return cfg

    @classmethod
    def load(cls, path):
        with open(path, encoding='cp1252') as f:
            return cls.parse(f.read(), os.path.dirname(os.path.abspath(path)))

    # -- resource encodings ----------------------------------------------
    def string_block(self, block):
        out = bytearray()
        for i in range(16):
            s = self.strings.get((block - 1) * 16 + i, '')
            u = s.encode('utf-16-le')
            out += struct.pack('<H', len(u) // 2) + u
        return bytes(out)

    def embedded_resource(self):
        if self.embedded_raw is not None:
            return self.embedded_raw
        if not self.embedded:
            return b'\0'   # no files: one zero byte, as the delivered build has
        return encode_embedded(self.embedded)

    def resources(self):
        """(type, id, language, bytes) of every resource the configuration owns."""
        res = [(RT_STRING, b, LANG_EN_US, self.string_block(b))
               for b in range(FIRST_BLOCK, LAST_BLOCK + 1)]
        res.append((RT_RCDATA, EMBEDDED_FILES_ID, LANG_EN_US, self.embedded_resource()))
        return res


FILETIME_UNIX_EPOCH = 116444736000000000   # 1970-01-01 in 100 ns units since 1601
MAX_EMBEDDED_NAME = 260
# Names that Windows opens as devices in any directory, whatever the extension.
# COM and LPT take a digit or a superscript 1 to 3 (bytes B9, B2, B3 of cp1252).
DEVICE_NAMES = {b'CON', b'PRN', b'AUX', b'NUL', b'CONIN$', b'CONOUT$', b'CLOCK$'} \
    | {port + bytes([digit]) for port in (b'COM', b'LPT') for digit in b'0123456789\xb9\xb2\xb3'}
# Upper case of the cp1252 letters, as Windows compares names.
_UPPER_CP1252 = bytes(c - 0x20 if (0x61 <= c <= 0x7A or (0xE0 <= c <= 0xFE and c != 0xF7)) else
                      c - 0x10 if c in (0x9A, 0x9C, 0x9E) else 0x9F if c == 0xFF else c for c in range(256))


def unix_to_filetime(ns):
    return ns // 100 + FILETIME_UNIX_EPOCH


def filetime_to_unix_ns(filetime):
    return (filetime - FILETIME_UNIX_EPOCH) * 100


def encode_name(name):
    return name.encode('cp1252') if isinstance(name, str) else bytes(name)


def check_embedded_file(name, data, filetime):
    """Refuses what the launcher would not write: a name that is empty, too
    long, has a directory part or a zero byte; more than 4 GiB of data; a
    time that is no FILETIME."""
    raw = encode_name(name)
    if not raw or len(raw) > MAX_EMBEDDED_NAME or b'\0' in raw:
        raise ValueError('embedded file name must be 1 to %d characters: %r' % (MAX_EMBEDDED_NAME, name))
    if any(c < 0x20 or c in b'<>:"|?*\\/' for c in raw) or raw.strip(b'. ') == b'' \
            or raw.split(b'.')[0].rstrip(b' ').upper() in DEVICE_NAMES:
        raise ValueError('embedded file name must be a plain file name: %r' % (name,))
    if len(data) > 0xFFFFFFFF:
        raise ValueError('embedded file too large: %r' % (name,))
    if not 0 <= filetime <= 0x7FFFFFFFFFFFFFFF:
        raise ValueError('embedded file time out of range: %r' % (filetime,))


def folded_name(name):
    """A name as Windows compares it: each level without its trailing dots
    and blanks, in upper case, either slash as the separator."""
    raw = encode_name(name).replace(b'/', b'\\')
    return b'\\'.join(level.rstrip(b'. ').translate(_UPPER_CP1252) for level in raw.split(b'\\'))


def encode_embedded(entries, count=None):
    """The bytes of RCDATA 16000: a signed 32-bit count (by default the
    number of entries), then per entry its NUL-terminated name, the 8-byte
    FILETIME, the 32-bit size and the data. Nothing is checked, so tests can
    build damaged resources from it."""
    out = bytearray(struct.pack('<i', len(entries) if count is None else count))
    for name, filetime, data in entries:
        out += encode_name(name) + b'\0'
        out += struct.pack('<QI', filetime, len(data)) + bytes(data)
    return bytes(out)


def write_bundle(cfg, path):
    with open(path, 'wb') as f:
        for rtype, rid, lang, data in cfg.resources():
            f.write(struct.pack('<IIII', rtype, rid, lang, len(data)) + data)


def write_rc(cfg, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    lines = ['LANGUAGE 0x09, 0x01']
    for rtype, rid, _lang, data in cfg.resources():
        fname = 'res_%d_%d.bin' % (rtype, rid)
        with open(os.path.join(out_dir, fname), 'wb') as f:
            f.write(data)
        lines.append('%d %d "%s"' % (rid, rtype, fname))
    write_if_changed(os.path.join(out_dir, 'configuration.rc'), '\n'.join(lines) + '\n')


def write_cpp(cfg, path):
    blob = bytearray()
    for rtype, rid, lang, data in cfg.resources():
        blob += struct.pack('<IIII', rtype, rid, lang, len(data)) + data
    body = ',\n'.join(', '.join(str(b) for b in blob[i:i + 24]) for i in range(0, len(blob), 24))
    write_if_changed(path,
                     '// Generated from an application configuration; do not edit.\n'
                     '#include <cstddef>\n'
                     'extern const unsigned char tessaly_resource_bundle[] = {\n%s\n};\n'
                     'extern const std::size_t tessaly_resource_bundle_size = %d;\n'
                     % (body, len(blob)))


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, 'w') as f:
        f.write(text)


# -- static resources: message table, splash bitmap, icon ----------------------
def message_table():
    entry = struct.pack('<HH', 12, 0) + b'%1\r\n' + b'\0' * 4
    head = struct.pack('<I', 2) + struct.pack('<III', 0x40000001, 0x40000001, 28) \
        + struct.pack('<III', 0xC0000002, 0xC0000002, 40)
    return head + entry + entry


def white_pixel_bitmap():
    info = struct.pack('<IiiHHIIiiII', 40, 1, 1, 1, 1, 0, 4, 0, 0, 2, 2)
    palette = b'\0\0\0\0' + b'\xff\xff\xff\0'
    pixels = b'\x80\0\0\0'   # one white pixel, rows padded to 4 bytes
    head = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(palette) + len(pixels), 0, 0,
                       14 + len(info) + len(palette))
    return head + info + palette + pixels


def icon():
    size = 32
    xor = bytearray()
    for y in range(size):
        for x in range(size):
            edge = x in (0, size - 1) or y in (0, size - 1)
            t = 10 <= x <= 21 and (y >= 24 or (y >= 8 and 14 <= x <= 17))
            xor += b'\x60\x40\x20\xff' if edge else (b'\xff\xff\xff\xff' if t else b'\xb0\x70\x30\xff')
    and_mask = b'\0' * (size * 4)
    info = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    image = info + bytes(xor) + and_mask
    return struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(image), 22) + image


def write_static(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for name, data in (('messages.bin', message_table()), ('splash.bmp', white_pixel_bitmap()),
                       ('tessaly.ico', icon())):
        path = os.path.join(out_dir, name)
        try:
            with open(path, 'rb') as f:
                if f.read() == data:
                    continue
        except OSError:
            pass
        with open(path, 'wb') as f:
            f.write(data)


def main(argv):
    import argparse
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument('config', nargs='?')
    p.add_argument('--rc-dir')
    p.add_argument('--cpp')
    p.add_argument('--bundle')
    p.add_argument('--static-dir')
    p.add_argument('--scramble')
    a = p.parse_args(argv)
    if a.scramble:
        print(scramble(a.scramble))
    if a.static_dir:
        write_static(a.static_dir)
    if a.config:
        cfg = Configuration.load(a.config)
        if a.rc_dir:
            write_rc(cfg, a.rc_dir)
        if a.cpp:
            write_cpp(cfg, a.cpp)
        if a.bundle:
            write_bundle(cfg, a.bundle)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
