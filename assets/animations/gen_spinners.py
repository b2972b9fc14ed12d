#!/usr/bin/env python3
"""Draws the frames of the restart screens' spinners: a ring whose bright
head turns clockwise once a second with a tail fading behind it.

    spinner_front_8x8/    12 colour PNGs, 8 x 8 (the front panel, BGR888)
    spinner_back_16x16/   12 grey PNGs, 16 x 16 (the back display, Gray4)

The frames are checked in; the build turns each folder into an .anim with
animconv. Run this only to change the drawing:

    python3 assets/animations/gen_spinners.py [OUT_DIR]
"""
import math
import os
import struct
import sys
import zlib

FRAMES = 12
TAIL_DEGREES = 270.0
SUBSAMPLES = 4  # per axis, for the edges' anti-aliasing


def coverage(size, inner, outer, head):
    """Brightness 0..1 of each pixel (rows top first) with the head at
    `head` degrees clockwise from the top."""
    centre = size / 2.0
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            total = 0.0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    px = x + (sx + 0.5) / SUBSAMPLES - centre
                    py = y + (sy + 0.5) / SUBSAMPLES - centre
                    if not inner <= math.hypot(px, py) <= outer:
                        continue
                    angle = math.degrees(math.atan2(px, -py)) % 360.0
                    behind = (head - angle) % 360.0
                    if behind <= TAIL_DEGREES:
                        total += 1.0 - behind / TAIL_DEGREES
            row.append(total / (SUBSAMPLES * SUBSAMPLES))
        rows.append(row)
    return rows


def write_png(path, size, channels, rows):
    """An 8-bit grey (1 channel) or RGB (3 channels) PNG."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + bytes(row) for row in rows)
    colour_type = 0 if channels == 1 else 2
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, colour_type, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def draw(folder, size, inner, outer, pixel):
    os.makedirs(folder, exist_ok=True)
    for frame in range(FRAMES):
        rows = coverage(size, inner, outer, 360.0 * frame / FRAMES)
        channels = len(pixel(0.0))
        rows = [[value for level in row for value in pixel(level)] for row in rows]
        write_png(os.path.join(folder, "frame_%02d.png" % frame), size, channels, rows)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    # Front: white on the LED panel, dimmed by the tail.
    draw(os.path.join(out, "spinner_front_8x8"), 8, 2.0, 4.0,
         lambda level: [round(255 * level)] * 3)
    # Back: 16 grey levels, each written as level x 17 so that the file's
    # top four bits keep it exactly.
    draw(os.path.join(out, "spinner_back_16x16"), 16, 4.5, 7.5,
         lambda level: [17 * round(15 * level)])


if __name__ == "__main__":
    main()
