"""Turns a window dump from xwd into a PNG, so that a test or a script can
keep a picture of what it saw without an image library, with words of its
own about what the picture shows, which it reads back."""

import struct
import zlib

HEADER_FIELDS = 25
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _shift(mask):
    return (mask & -mask).bit_length() - 1


def _chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def xwd_to_png(dump, words=None):
    """The PNG of DUMP, an xwd file of a TrueColor window of 24 or 32 bits
    per pixel; with WORDS, a dict, each as an international text chunk
    (iTXt, UTF-8) under its keyword, such as "Description"."""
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
    # Keyword, no compression, no language, no translated keyword, text.
    texts = b"".join(_chunk(b"iTXt", key.encode("latin-1") + b"\0\0\0\0\0" + text.encode())
                     for key, text in (words or {}).items())
    return (PNG_SIGNATURE
            + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + texts
            + _chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
            + _chunk(b"IEND", b""))


def png_words(png):
    """The uncompressed iTXt chunks of PNG, as xwd_to_png writes them, by
    keyword; None if PNG is no PNG."""
    if not png.startswith(PNG_SIGNATURE):
        return None
    words, at = {}, len(PNG_SIGNATURE)
    while at + 8 <= len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        data = png[at + 8:at + 8 + length]
        if kind == b"iTXt":
            key, rest = data.split(b"\0", 1)
            if rest[:1] == b"\0":
                _, _, text = rest[2:].split(b"\0", 2)
                words[key.decode("latin-1")] = text.decode()
        at += 12 + length
    return words
