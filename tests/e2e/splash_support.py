"""Splash bitmaps for the end-to-end tests: bitmap 8000 of an executable
copy replaced through the stamping tool's bundle (type, id, language,
size, data)."""
import os
import struct

import tessaly_e2e as e2e

RT_BITMAP = 2
SPLASH_BITMAP = 8000
LANG_EN_US = 0x409   # the language the executable's own bitmap has


def bitmap(width, height, colour):
    """A 24-bit device-independent bitmap (no file header) of one colour."""
    r, g, b = colour
    row = bytes((b, g, r)) * width
    row += b'\0' * (-len(row) % 4)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(row) * height, 0, 0, 0, 0)
    return info + row * height


def stamp_bitmap(exe, data):
    """Gives the executable `exe` the bitmap 8000 `data` (empty: a bitmap
    resource that cannot be loaded)."""
    bundle = exe + '.bitmap-bundle'
    with open(bundle, 'wb') as f:
        f.write(struct.pack('<IIII', RT_BITMAP, SPLASH_BITMAP, LANG_EN_US, len(data)) + data)
    try:
        result = e2e.wine([e2e.STAMP, exe, bundle])
    finally:
        os.remove(bundle)
    if result.returncode != 0:
        raise RuntimeError('stamping %s failed: %s%s' % (exe, result.stdout, result.stderr))
