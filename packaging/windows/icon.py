#!/usr/bin/env python3
"""Draws countloop's icon, a console window counting from 10, into a
Windows .ico file of 16, 32 and 48 pixels, which the build gives
countloop.exe, the helper, the installer and its uninstaller.

    icon.py OUTPUT.ico

The picture is the 16-pixel grid below, each size drawn from it pixel for
pixel, so that the small one stays sharp; the bytes depend on nothing else,
so every build makes the same file.
"""

import struct
import sys

PICTURE = [
    "................",
    ".FFFFFFFFFFFFFF.",
    ".FTTTTTTTTTTTWF.",
    ".FFFFFFFFFFFFFF.",
    ".FKKKKKKKKKKKKF.",
    ".FKKKKKKKKKKKKF.",
    ".FKKKGKKGGGKKKF.",
    ".FKKGGKKGKGKKKF.",
    ".FKKKGKKGKGKKKF.",
    ".FKKKGKKGKGKKKF.",
    ".FKKGGGKGGGKWKF.",
    ".FKKKKKKKKKKKKF.",
    ".FKKKKKKKKKKKKF.",
    ".FKKKKKKKKKKKKF.",
    ".FFFFFFFFFFFFFF.",
    "................",
]

# Blue, green, red, alpha: the frame, the title bar, the console's black,
# its green digits and the white close box and cursor; "." is transparent.
COLOURS = {
    ".": (0, 0, 0, 0),
    "F": (0x70, 0x70, 0x70, 0xFF),
    "T": (0xC0, 0x60, 0x20, 0xFF),
    "K": (0x18, 0x18, 0x18, 0xFF),
    "G": (0x40, 0xE0, 0x40, 0xFF),
    "W": (0xFF, 0xFF, 0xFF, 0xFF),
}
SCALES = (1, 2, 3)


def image(scale):
    """The picture at SCALE times its size, as an icon's 32-bit DIB: the
    header, the pixels bottom row first, then the mask of transparent pixels
    that Windows before XP draws with."""
    size = len(PICTURE) * scale
    rows = [row for row in PICTURE for _ in range(scale)]
    pixels = b"".join(bytes(COLOURS[cell][channel] for cell in row for _ in range(scale)
                            for channel in range(4))
                      for row in reversed(rows))
    mask_stride = (size + 31) // 32 * 4
    mask = b""
    for row in reversed(rows):
        bits = 0
        for x in range(size):
            if row[x // scale] == ".":
                bits |= 1 << (mask_stride * 8 - 1 - x)
        mask += bits.to_bytes(mask_stride, "big")
    # The height counts the mask's rows too.
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask),
                         0, 0, 0, 0)
    return header + pixels + mask


def ico():
    images = [image(scale) for scale in SCALES]
    offset = 6 + 16 * len(images)
    entries = b""
    for scale, data in zip(SCALES, images):
        size = len(PICTURE) * scale
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return struct.pack("<HHH", 0, 1, len(images)) + entries + b"".join(images)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if any(len(row) != len(PICTURE) for row in PICTURE):
        sys.exit("icon.py: the picture must be square")
    with open(sys.argv[1], "wb") as f:
        f.write(ico())


if __name__ == "__main__":
    main()
