#!/usr/bin/env python3
"""Turns an X window dump (xwd, TrueColor ZPixmap of 24 or 32 bits per pixel) into a PNG, optionally cut to a rectangle,
and prints how many colours the result holds (a blank picture has one or two):
    xwd_to_png.py IN.xwd OUT.png [X Y WIDTH HEIGHT]"""
import struct
import sys
import zlib


def main():
    data = open(sys.argv[1], "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, version, fmt, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    ncolors = fields[19]
    if version != 7 or fmt != 2 or bits_per_pixel not in (24, 32):
        sys.exit("xwd_to_png: only ZPixmap dumps of 24 or 32 bits per pixel are read (version %d, "
                 "format %d, %d bits)" % (version, fmt, bits_per_pixel))
    size = bits_per_pixel // 8
    pixels = header_size + 12 * ncolors
    x0, y0, w, h = (0, 0, width, height)
    if len(sys.argv) == 7:
        x0, y0, w, h = (int(v) for v in sys.argv[3:7])
        w = min(w, width - x0)
        h = min(h, height - y0)
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    order = "little" if byte_order == 0 else "big"
    rows = []
    colours = set()
    for y in range(y0, y0 + h):
        line = data[pixels + y * bytes_per_line:pixels + (y + 1) * bytes_per_line]
        row = bytearray([0])
        for x in range(x0, x0 + w):
            p = int.from_bytes(line[size * x:size * x + size], order)
            rgb = bytes((p & m) >> s for m, s in zip(masks, shifts))
            colours.add(rgb)
            row += rgb
        rows.append(bytes(row))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(sys.argv[2], "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))
    print(len(colours))


if __name__ == "__main__":
    main()
