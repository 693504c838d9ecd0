#!/usr/bin/env python3
"""Draws the program's icon (a blue tile with "RV" on it) and writes it as a Windows .ico file with
PNG images of 16, 24, 32, 48 and 256 pixels: make_icon.py OUT.ico

The dialog draws the same picture at run time; this file is the icon of rv2k.exe itself (shown by
the file manager and the task bar). Python's standard library only; the output is the same bytes on
every run.
"""
import struct
import sys
import zlib

FILL = (40, 110, 200)
EDGE = (20, 70, 140)
TEXT = (255, 255, 255)

# "R" and "V" on a 5 x 7 grid.
GLYPHS = {
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "V": ["#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."],
}


def coverage(size, x, y):
    """How much of pixel (x, y) the rounded tile covers (0..1), with the edge ring, 4 x 4 samples."""
    radius = size * 5 / 32
    edge = max(1.0, size / 16)
    inside = ring = 0
    for sy in range(4):
        for sx in range(4):
            px = x + (sx + 0.5) / 4
            py = y + (sy + 0.5) / 4
            # Distance from the tile's rounded outline (inside is negative).
            cx = min(max(px, radius), size - radius)
            cy = min(max(py, radius), size - radius)
            d = ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5 - radius
            if d <= 0:
                inside += 1
                if d > -edge:
                    ring += 1
    return inside / 16, ring / 16


def text_at(size, x, y):
    """Whether the pixel's centre lies on a letter: "RV" centred, 11 x 7 cells, 60% of the width."""
    cell = size * 0.6 / 11
    left = (size - 11 * cell) / 2
    top = (size - 7 * cell) / 2
    col = int((x + 0.5 - left) // cell)
    row = int((y + 0.5 - top) // cell)
    if not (0 <= row < 7 and 0 <= col < 11) or col == 5:
        return False
    glyph = GLYPHS["R"] if col < 5 else GLYPHS["V"]
    return glyph[row][col if col < 5 else col - 6] == "#"


def draw(size):
    rows = []
    for y in range(size):
        row = bytearray([0])  # PNG filter: none
        for x in range(size):
            cover, ring = coverage(size, x, y)
            if cover == 0:
                row += bytes(4)
                continue
            colour = TEXT if text_at(size, x, y) else (EDGE if ring > cover / 2 else FILL)
            row += bytes(colour) + bytes([round(255 * cover)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(draw(size), 9)) +
            chunk(b"IEND", b""))


def main():
    sizes = [16, 24, 32, 48, 256]
    images = [png(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
