"""Turns a window dump from xwd into a PNG, so that a test or a script can
keep a picture of what it saw without an image library."""

import struct
import zlib

HEADER_FIELDS = 25


def _shift(mask):
    return (mask & -mask).bit_length() - 1


def xwd_to_png(dump):
    """The PNG of DUMP, an xwd file of a TrueColor window of 24 or 32 bits
    per pixel."""
    fields = struct.unpack(">25I", dump[:4 * HEADER_FIELDS])
    header_size, _, pixmap_format = fields[0:3]
    width, height = fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    colormap_entries = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError(f"an xwd dump of format {pixmap_format}, {bits_per_pixel} bits per pixel")
    start = header_size + 12 * colormap_entries
    pixel_bytes = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    shifts = [_shift(mask) for mask in masks]
    rows = []
    for y in range(height):
        line = dump[start + y * bytes_per_line:start + y * bytes_per_line + width * pixel_bytes]
        row = bytearray(b"\0")  # no filter
        for x in range(0, len(line), pixel_bytes):
            pixel = int.from_bytes(line[x:x + pixel_bytes], order)
            row += bytes((pixel & mask) >> shift for mask, shift in zip(masks, shifts))
        rows.append(bytes(row))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
            + chunk(b"IEND", b""))
