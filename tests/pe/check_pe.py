#!/usr/bin/env python3
"""Structural check of the 32-bit executables, which cannot run here."""
import sys

import pefile

IMAGE_FILE_MACHINE_I386 = 0x14c
SUBSYSTEM_GUI, SUBSYSTEM_CONSOLE = 2, 3


def check(path, subsystem):
    pe = pefile.PE(path)
    assert pe.OPTIONAL_HEADER.Magic == 0x10b, '%s: not PE32' % path
    assert pe.FILE_HEADER.Machine == IMAGE_FILE_MACHINE_I386, '%s: not i386' % path
    assert pe.OPTIONAL_HEADER.Subsystem == subsystem, '%s: subsystem %d' % (path, pe.OPTIONAL_HEADER.Subsystem)


def main(console, windowed):
    check(console, SUBSYSTEM_CONSOLE)
    check(windowed, SUBSYSTEM_GUI)
    print('1 passed, 0 failed')
    return 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:]))
