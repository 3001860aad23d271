#!/usr/bin/env python3
"""Structural check of the Windows executables, above all the 32-bit ones,
which cannot run here: headers, imported DLLs, and every resource with its
value (string table, messages, embedded files, event message table, dialog
101, bitmap 8000, version block, manifest, icon).

    check_pe.py [--machine i386|amd64] [--config FILE] CONSOLE_EXE WINDOWED_EXE

The string table is compared with the configuration FILE (default
config/delivered.cfg) as the generator reads it; the message texts, the
message table and the dialog with the launcher's own fixed values.
"""
import argparse
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree

import pefile

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
sys.path.insert(0, os.path.join(SOURCE_DIR, 'tools'))
import tessaly_config  # noqa: E402

MACHINES = {'i386': (0x14C, 0x10B), 'amd64': (0x8664, 0x20B)}   # machine, optional-header magic
SUBSYSTEM_GUI, SUBSYSTEM_CONSOLE = 2, 3
RT_BITMAP, RT_ICON, RT_DIALOG, RT_STRING, RT_RCDATA = 2, 3, 5, 6, 10
RT_MESSAGETABLE, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 11, 14, 16, 24
LANG_NEUTRAL, LANG_EN_US = 0, 0x409

# DLLs that come with Windows itself; anything else (libstdc++, libgcc,
# winpthread) would have to be shipped beside the launcher.
SYSTEM_DLLS = {'kernel32.dll', 'user32.dll', 'gdi32.dll', 'advapi32.dll', 'shell32.dll', 'comdlg32.dll',
               'msvcrt.dll', 'ntdll.dll', 'ole32.dll', 'version.dll'}

FIRST_ITEM, LAST_ITEM = 1024, 1584
ITEM_IDS = range(FIRST_ITEM, LAST_ITEM + 1, 16)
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

# The event message table: two blocks of one id each, entries "%1\r\n".
MESSAGE_TABLE = (struct.pack('<I', 2)
                 + struct.pack('<III', 0x40000001, 0x40000001, 28)
                 + struct.pack('<III', 0xC0000002, 0xC0000002, 40)
                 + struct.pack('<HH', 12, 0) + b'%1\r\n\0\0\0\0'
                 + struct.pack('<HH', 12, 0) + b'%1\r\n\0\0\0\0')

BUTTON, EDIT, STATIC = 0x80, 0x81, 0x82
CLASS_NAMES = {BUTTON: 'BUTTON', EDIT: 'EDIT', STATIC: 'STATIC'}
DIALOG = {
    'style': 0x80C800C0, 'exstyle': 0, 'x': 0, 'y': 0, 'cx': 304, 'cy': 166,
    'menu': None, 'class': None, 'caption': 'Error', 'font': (8, 'MS Sans Serif'),
}
DIALOG_CONTROLS = [
    # id, class, text, x, y, cx, cy, style
    (1, BUTTON, 'OK', 134, 145, 50, 14, 0x50010001),
    (1000, STATIC, '', 7, 7, 32, 32, 0x50000203),
    (1001, STATIC, '', 45, 7, 250, 32, 0x50028280),
    (-1, STATIC, 'Details:', 7, 43, 24, 8, 0x50020000),
    (1002, EDIT, '', 7, 55, 290, 85, 0x50B10804),
]


class CheckFailed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


def expect_equal(actual, expected, what):
    if actual != expected:
        raise CheckFailed('%s: %r, expected %r' % (what, actual, expected))


class Executable:
    def __init__(self, path):
        self.path = path
        self.pe = pefile.PE(path)
        self.resources = {}   # (type, id) -> {language: bytes}
        if hasattr(self.pe, 'DIRECTORY_ENTRY_RESOURCE'):
            for rtype in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
                for rid in rtype.directory.entries:
                    for lang in rid.directory.entries:
                        key = (rtype.id if rtype.id is not None else str(rtype.name),
                               rid.id if rid.id is not None else str(rid.name))
                        entry = lang.data.struct
                        self.resources.setdefault(key, {})[lang.id] = self.pe.get_data(entry.OffsetToData, entry.Size)

    def resource(self, rtype, rid, language=None):
        """The one language version of a resource (of `language` when given)."""
        versions = self.resources.get((rtype, rid))
        expect(versions, 'resource type %s id %s is missing' % (rtype, rid))
        expect(len(versions) == 1, 'resource type %s id %s has several languages: %s'
               % (rtype, rid, sorted(versions)))
        (lang, data), = versions.items()
        if language is not None:
            expect_equal(lang, language, 'language of resource type %s id %s' % (rtype, rid))
        return data

    def strings(self):
        """Every string-table item by id."""
        items = {}
        for (rtype, block), versions in self.resources.items():
            if rtype != RT_STRING:
                continue
            expect(len(versions) == 1, 'string block %s has several languages: %s' % (block, sorted(versions)))
            data = next(iter(versions.values()))
            at = 0
            for i in range(16):
                (length,) = struct.unpack_from('<H', data, at)
                text = data[at + 2:at + 2 + 2 * length].decode('utf-16-le')
                at += 2 + 2 * length
                if text:
                    items[(block - 1) * 16 + i] = text
            expect_equal(at, len(data), 'size of string block %d' % block)
        return items


# -- checks ---------------------------------------------------------------------
def check_headers(exe, machine, subsystem):
    expected_machine, magic = MACHINES[machine]
    expect_equal(exe.pe.OPTIONAL_HEADER.Magic, magic, 'optional header magic (PE32 0x10b, PE32+ 0x20b)')
    expect_equal(exe.pe.FILE_HEADER.Machine, expected_machine, 'machine')
    expect_equal(exe.pe.OPTIONAL_HEADER.Subsystem, subsystem, 'subsystem')


# The DLLs each kind imports, so loads at start: the window libraries
# (user32, gdi32, comdlg32, shell32) are bound on first use, in both kinds.
IMPORTS_AT_START = {
    SUBSYSTEM_CONSOLE: {'kernel32.dll', 'advapi32.dll', 'msvcrt.dll'},
    SUBSYSTEM_GUI: {'kernel32.dll', 'advapi32.dll', 'msvcrt.dll'},
}


def check_imports(exe, subsystem):
    dlls = {imp.dll.decode().lower() for imp in getattr(exe.pe, 'DIRECTORY_ENTRY_IMPORT', [])}
    foreign = sorted(dlls - SYSTEM_DLLS)
    expect(not foreign, 'DLLs beyond those of Windows: %s' % foreign)
    expect_equal(sorted(dlls), sorted(IMPORTS_AT_START[subsystem]), 'DLLs imported at start')
    delayed = getattr(exe.pe, 'DIRECTORY_ENTRY_DELAY_IMPORT', [])
    expect(not delayed, 'delay-load imports: %s' % [d.dll for d in delayed])


# Every function that the 32-bit executables import, by DLL: what Windows
# 2000 has, so that they still load there; anything a later system brought
# must be looked up at run time (as SetDllDirectoryA, CancelIoEx and
# RtlGenRandom, advapi32's SystemFunction036, are). Microsoft's pages now
# name Windows XP as the earliest client for nearly every function, the
# oldest system they still cover, for CreateFileA (there since NT 3.1) as
# for RtlGenRandom (new in XP): a name goes on this list only when it is not
# one of XP's or a later system's additions. msvcrt's are the C runtime
# entries that mingw's start-up code and the C library use, all in the
# msvcrt.dll of Windows 2000 (its pages give no system versions).
IMPORTS_OF_WINDOWS_2000 = {
    'kernel32.dll': {
        'AllocConsole', 'CloseHandle', 'CreateDirectoryA', 'CreateEventA', 'CreateFileA', 'CreateMutexA',
        'CreateNamedPipeA', 'CreateProcessA', 'CreateSemaphoreW', 'CreateThread', 'DeleteCriticalSection',
        'DeleteFileA', 'EnterCriticalSection', 'FillConsoleOutputAttribute', 'FillConsoleOutputCharacterA',
        'FindClose', 'FindFirstFileA', 'FindNextFileA', 'FindResourceA', 'FlushFileBuffers', 'FormatMessageA',
        'FreeConsole', 'FreeLibrary', 'GetACP', 'GetCPInfo', 'GetConsoleScreenBufferInfo', 'GetCurrentDirectoryA',
        'GetCurrentProcess', 'GetCurrentProcessId', 'GetCurrentThreadId', 'GetFileAttributesA',
        'GetFileInformationByHandle', 'GetFileSizeEx', 'GetFileTime', 'GetLastError', 'GetModuleFileNameA',
        'GetModuleHandleA', 'GetModuleHandleW', 'GetOverlappedResult', 'GetPriorityClass',
        'GetPrivateProfileStringA', 'GetProcAddress', 'GetStartupInfoA', 'GetStdHandle', 'GetTempPathA',
        'GetVersionExA', 'InitializeCriticalSection', 'IsDBCSLeadByteEx', 'LeaveCriticalSection', 'LoadLibraryA',
        'LoadLibraryW', 'LoadResource', 'LockResource', 'MoveFileExA', 'MultiByteToWideChar', 'OpenMutexA',
        'OpenProcess', 'ReadConsoleOutputA', 'ReadFile', 'ReleaseSemaphore', 'RemoveDirectoryA',
        'SetConsoleCtrlHandler', 'SetConsoleTitleA', 'SetCurrentDirectoryA', 'SetEvent', 'SetFileTime',
        'SetLastError', 'SetPriorityClass', 'SetUnhandledExceptionFilter', 'SizeofResource', 'Sleep', 'TlsAlloc',
        'TlsFree', 'TlsGetValue', 'TlsSetValue', 'VirtualProtect', 'VirtualQuery', 'WaitForSingleObject',
        'WideCharToMultiByte', 'WriteFile',
        # For the private extraction folder: the volume's access-rights flag
        # (not GetVolumeInformationByHandleW, which came with Vista).
        'GetVolumeInformationA', 'LocalFree',
        # The full name of the path that a folder set aside is renamed to.
        'GetFullPathNameA',
    },
    'advapi32.dll': {
        'CloseServiceHandle', 'CreateServiceA', 'DeleteService', 'OpenSCManagerA', 'OpenServiceA', 'RegCloseKey',
        'RegCreateKeyExA', 'RegEnumKeyExA', 'RegOpenKeyExA', 'RegQueryValueExA', 'RegSetValueExA',
        'RegisterEventSourceA', 'RegisterServiceCtrlHandlerA', 'ReportEventA', 'SetServiceStatus',
        'StartServiceCtrlDispatcherA',
        # For the security descriptors of the extraction folder and the
        # output pipe: the process's own account, SYSTEM and Administrators.
        'OpenProcessToken', 'GetTokenInformation', 'AllocateAndInitializeSid', 'FreeSid', 'EqualSid',
        'InitializeAcl', 'AddAccessAllowedAceEx', 'InitializeSecurityDescriptor', 'SetSecurityDescriptorDacl',
        'SetSecurityDescriptorControl', 'GetSecurityInfo',
    },
    'msvcrt.dll': {
        '__getmainargs', '__initenv', '__mb_cur_max', '__p__acmdln', '__p__commode', '__p__fmode',
        '__set_app_type', '__setusermatherr', '_amsg_exit', '_cexit', '_close', '_errno', '_initterm', '_iob',
        '_onexit', '_read', 'abort', 'atoi', 'calloc', 'exit', 'fflush', 'fprintf', 'fputc', 'fputs', 'free',
        'freopen', 'fwrite', 'getenv', 'isspace', 'isxdigit', 'localeconv', 'malloc', 'memchr', 'memcmp', 'memcpy',
        'memmove', 'memset', 'realloc', 'setlocale', 'signal', 'strchr', 'strcmp', 'strcpy', 'strerror', 'strlen',
        'strncmp', 'strrchr', 'toupper', 'vfprintf', 'wcslen',
    },
}


# The 64-bit kinds run on the first 64-bit Windows (XP x64 and Server 2003
# SP1, NT 5.2) and later: the list above, and what mingw's 64-bit start-up
# code and exception handling take from kernel32 and msvcrt, all there.
IMPORTS_OF_FIRST_X64_WINDOWS = {
    'kernel32.dll': IMPORTS_OF_WINDOWS_2000['kernel32.dll'] | {
        'RaiseException', 'RtlCaptureContext', 'RtlLookupFunctionEntry', 'RtlUnwindEx', 'RtlVirtualUnwind',
        '__C_specific_handler',
    },
    'advapi32.dll': IMPORTS_OF_WINDOWS_2000['advapi32.dll'],
    'msvcrt.dll': IMPORTS_OF_WINDOWS_2000['msvcrt.dll'] | {
        '___lc_codepage_func', '___mb_cur_max_func', '__iob_func', '_acmdln', '_commode', '_fmode',
    },
}

# What the executables find at run time, where the system has it: never an
# import of either kind, nor on the lists above, or the executables would
# not load where it is missing.
LOOKED_UP_AT_RUN_TIME = {
    'kernel32.dll': {'SetDllDirectoryA', 'CancelIoEx', 'GetTempPath2A'},
    'advapi32.dll': {'SystemFunction036'},
    'ntdll.dll': {'NtSetInformationFile', 'RtlNtStatusToDosError'},
}
for _lists in (IMPORTS_OF_WINDOWS_2000, IMPORTS_OF_FIRST_X64_WINDOWS):
    for _dll, _names in LOOKED_UP_AT_RUN_TIME.items():
        assert not _names & _lists.get(_dll, set()), 'allowed and looked up: %s' % (_names & _lists[_dll])


def imported_functions(exe):
    """(dll, name) of every function imported at start; '#N' for an ordinal."""
    return {(imp.dll.decode().lower(), f.name.decode() if f.name else '#%d' % f.ordinal)
            for imp in getattr(exe.pe, 'DIRECTORY_ENTRY_IMPORT', []) for f in imp.imports}


def check_imports_of_oldest_system(exe, machine):
    imported = imported_functions(exe)
    looked_up = sorted('%s!%s' % (dll, name) for dll, name in imported if name in LOOKED_UP_AT_RUN_TIME.get(dll, ()))
    expect(not looked_up, 'imports of what is looked up at run time: %s' % looked_up)
    oldest, allowed = (('Windows 2000', IMPORTS_OF_WINDOWS_2000) if machine == 'i386'
                       else ('the first 64-bit Windows', IMPORTS_OF_FIRST_X64_WINDOWS))
    later = sorted('%s!%s' % (dll, name) for dll, name in imported if name not in allowed.get(dll, ()))
    expect(not later, 'imports that %s may lack (look them up at run time, or check them and add them to the '
           'list): %s' % (oldest, later))


def check_configuration_items(exe, cfg):
    items = exe.strings()
    for item in ITEM_IDS:
        expect_equal(items.get(item, ''), cfg.strings.get(item, ''), 'string-table item %d' % item)
    hex_text = items.get(1200, '')
    expect(len(hex_text) % 2 == 0 and all(c in '0123456789ABCDEF' for c in hex_text),
           'item 1200 is not upper-case hexadecimal: %r' % hex_text)
    expect(tessaly_config.unscramble(hex_text), 'item 1200 unscrambles to nothing')


def check_messages(exe):
    items = exe.strings()
    for message_id, text in MESSAGES.items():
        expect_equal(items.get(message_id, ''), text, 'message %d' % message_id)


def check_nothing_else_in_the_string_table(exe):
    items = exe.strings()
    blocks = sorted(block for (rtype, block) in exe.resources if rtype == RT_STRING)
    expect_equal(blocks, list(range(FIRST_ITEM // 16 + 1, 1920 // 16 + 2)), 'string blocks')
    extra = sorted(set(items) - set(ITEM_IDS) - set(MESSAGES))
    expect(not extra, 'string-table ids between the listed ones hold text: %s' % extra)
    for (rtype, block), versions in exe.resources.items():
        if rtype == RT_STRING:
            expect_equal(sorted(versions), [LANG_EN_US], 'language of string block %d' % block)


def check_embedded_files(exe):
    expect_equal(exe.resource(RT_RCDATA, 16000), b'\0', 'RCDATA 16000')


def check_message_table(exe):
    expect_equal(exe.resource(RT_MESSAGETABLE, 1, LANG_EN_US), MESSAGE_TABLE, 'message table 1')


def read_sz_or_ord(data, at):
    """A name or ordinal of a dialog template: (value, next offset); None for
    none, an int for an ordinal, else the text."""
    (first,) = struct.unpack_from('<H', data, at)
    if first == 0:
        return None, at + 2
    if first == 0xFFFF:
        (ordinal,) = struct.unpack_from('<H', data, at + 2)
        return ordinal, at + 4
    end = at
    while struct.unpack_from('<H', data, end)[0] != 0:
        end += 2
    return data[at:end].decode('utf-16-le'), end + 2


def read_text(data, at):
    end = at
    while struct.unpack_from('<H', data, end)[0] != 0:
        end += 2
    return data[at:end].decode('utf-16-le'), end + 2


def check_dialog(exe):
    data = exe.resource(RT_DIALOG, 101, LANG_NEUTRAL)
    expect(struct.unpack_from('<HH', data, 0) != (1, 0xFFFF), 'dialog 101 is in the extended form')
    style, exstyle, count, x, y, cx, cy = struct.unpack_from('<IIHhhhh', data, 0)
    at = 18
    menu, at = read_sz_or_ord(data, at)
    window_class, at = read_sz_or_ord(data, at)
    caption, at = read_text(data, at)
    font = None
    if style & 0x40:   # DS_SETFONT
        (points,) = struct.unpack_from('<H', data, at)
        face, at = read_text(data, at + 2)
        font = (points, face)
    actual = {'style': style, 'exstyle': exstyle, 'x': x, 'y': y, 'cx': cx, 'cy': cy, 'menu': menu,
              'class': window_class, 'caption': caption, 'font': font}
    for name, value in DIALOG.items():
        expect_equal(actual[name], value, 'dialog 101 %s' % name)
    expect_equal(count, len(DIALOG_CONTROLS), 'dialog 101 number of controls')
    for index, expected in enumerate(DIALOG_CONTROLS):
        at = (at + 3) & ~3
        style, exstyle, x, y, cx, cy, control_id = struct.unpack_from('<IIhhhhH', data, at)
        at += 18
        control_class, at = read_sz_or_ord(data, at)
        text, at = read_sz_or_ord(data, at)
        (extra,) = struct.unpack_from('<H', data, at)
        at += 2 + extra
        if isinstance(control_class, str):   # the class by name is as good as its ordinal
            control_class = {v: k for k, v in CLASS_NAMES.items()}.get(control_class.upper(), control_class)
        exp_id, exp_class, exp_text, exp_x, exp_y, exp_cx, exp_cy, exp_style = expected
        what = 'dialog 101 control %d' % index
        expect_equal(control_id, exp_id & 0xFFFF, what + ' id')
        expect_equal(control_class, exp_class, what + ' class')
        expect_equal(text or '', exp_text, what + ' text')
        expect(not isinstance(text, int), what + ' text is an ordinal')
        expect_equal((x, y, cx, cy), (exp_x, exp_y, exp_cx, exp_cy), what + ' position and size')
        expect_equal(style, exp_style, what + ' style')
        expect_equal(exstyle, 0, what + ' extended style')
        expect_equal(extra, 0, what + ' creation data')
    expect(len(data) - at < 4 and not any(data[at:]), 'dialog 101 has %d bytes after its last control'
           % (len(data) - at))


def check_bitmap(exe):
    data = exe.resource(RT_BITMAP, 8000)
    size, width, height, planes, bits, compression, _, _, _, used, _ = struct.unpack_from('<IiiHHIIiiII', data, 0)
    expect_equal((size, width, abs(height), planes, bits, compression), (40, 1, 1, 1, 1, 0),
                 'bitmap 8000 header (size, width, height, planes, bits, compression)')
    colours = used or 2
    expect_equal(colours, 2, 'bitmap 8000 palette size')
    palette = [tuple(data[40 + 4 * i:40 + 4 * i + 3]) for i in range(colours)]
    expect_equal(sorted(palette), [(0, 0, 0), (255, 255, 255)], 'bitmap 8000 palette (black and white)')
    pixels = data[40 + 4 * colours:]
    expect_equal(len(pixels), 4, 'bitmap 8000 pixel row (one bit, padded to four bytes)')
    expect_equal(palette[pixels[0] >> 7], (255, 255, 255), 'bitmap 8000 pixel colour')


def check_version(exe):
    exe.resource(RT_VERSION, 1)
    fixed = exe.pe.VS_FIXEDFILEINFO[0]
    expect_equal(fixed.Signature, 0xFEEF04BD, 'version block signature')
    strings = {}
    for info in exe.pe.FileInfo[0]:
        for table in getattr(info, 'StringTable', []):
            strings.update(table.entries)
    for key in (b'FileVersion', b'ProductName', b'FileDescription'):
        expect(strings.get(key), 'version block without %s' % key.decode())


def check_manifest(exe):
    data = exe.resource(RT_MANIFEST, 1)
    root = ElementTree.fromstring(data)
    expect_equal(root.tag, '{urn:schemas-microsoft-com:asm.v1}assembly', 'manifest root')
    expect(root.find('{urn:schemas-microsoft-com:asm.v1}assemblyIdentity') is not None,
           'manifest without assemblyIdentity')


def check_icon(exe):
    groups = [rid for (rtype, rid) in exe.resources if rtype == RT_GROUP_ICON]
    expect(groups, 'no icon group')
    for group in groups:
        data = exe.resource(RT_GROUP_ICON, group)
        reserved, kind, count = struct.unpack_from('<HHH', data, 0)
        expect_equal((reserved, kind), (0, 1), 'icon group %s header' % group)
        expect(count >= 1 and len(data) == 6 + 14 * count, 'icon group %s: %d entries in %d bytes'
               % (group, count, len(data)))
        for i in range(count):
            width, height, _, _, _, _, size, icon_id = struct.unpack_from('<BBBBHHIH', data, 6 + 14 * i)
            image = exe.resource(RT_ICON, icon_id)
            expect_equal(len(image), size, 'size of icon %d' % icon_id)
            expect(image[:4] == struct.pack('<I', 40) or image[:8] == b'\x89PNG\r\n\x1a\n',
                   'icon %d is neither a DIB nor a PNG' % icon_id)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--machine', choices=sorted(MACHINES), default='i386')
    parser.add_argument('--config', default=os.path.join(SOURCE_DIR, 'config', 'delivered.cfg'))
    parser.add_argument('console')
    parser.add_argument('windowed')
    args = parser.parse_args(argv)
    cfg = tessaly_config.Configuration.load(args.config)

    checks = [
        ('headers', lambda exe, subsystem: check_headers(exe, args.machine, subsystem)),
        ('imports', check_imports),
        ('imports of the oldest system', lambda exe, _: check_imports_of_oldest_system(exe, args.machine)),
        ('configuration items', lambda exe, _: check_configuration_items(exe, cfg)),
        ('messages', lambda exe, _: check_messages(exe)),
        ('string table holds nothing else', lambda exe, _: check_nothing_else_in_the_string_table(exe)),
        ('embedded files', lambda exe, _: check_embedded_files(exe)),
        ('message table', lambda exe, _: check_message_table(exe)),
        ('dialog 101', lambda exe, _: check_dialog(exe)),
        ('bitmap 8000', lambda exe, _: check_bitmap(exe)),
        ('version block', lambda exe, _: check_version(exe)),
        ('manifest', lambda exe, _: check_manifest(exe)),
        ('icon', lambda exe, _: check_icon(exe)),
    ]
    passed = failed = 0
    for path, subsystem in ((args.console, SUBSYSTEM_CONSOLE), (args.windowed, SUBSYSTEM_GUI)):
        exe = Executable(path)
        for name, check in checks:
            try:
                check(exe, subsystem)
                passed += 1
            except (CheckFailed, struct.error, ElementTree.ParseError) as e:
                failed += 1
                print('FAIL %s: %s: %s' % (os.path.basename(path), name, e))
    print('%d passed, %d failed' % (passed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
