#!/usr/bin/env python3
"""Writes the pixel art of the update screens' icons as PNG files from the
character pictures below ('.' is transparent, every other character a colour
of the icon's key): the three built-in icons (scripts/gen_images.sh makes
their sources) and the two checkmarks of the apps_assets tree (made into
.image files by the build).

The PNG files are checked in; run this only to change a drawing:

    python3 assets/images/draw_icons.py
"""
import os
import struct
import zlib

RED = (0xFF, 0x00, 0x00, 0xFF)
DARK_RED = (0x90, 0x00, 0x00, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF, 0xFF)
GREEN = (0x00, 0xFF, 0x00, 0xFF)

ICONS = {
    # Front, 4-bit indexed: a red round badge (darker rim pixels round it
    # off) with a white exclamation mark.
    "error_front_8x8.png": ({"R": RED, "r": DARK_RED, "W": WHITE}, [
        ".rRRRRr.",
        "rRRWWRRr",
        "RRRWWRRR",
        "RRRWWRRR",
        "RRRWWRRR",
        "RRRRRRRR",
        "rRRWWRRr",
        ".rRRRRr.",
    ]),
    # Back, 1-bit: a circle outline with an exclamation mark.
    "error_back_11x11.png": ({"#": WHITE}, [
        "...#####...",
        ".##.....##.",
        ".#...#...#.",
        "#....#....#",
        "#....#....#",
        "#....#....#",
        "#....#....#",
        "#.........#",
        ".#...#...#.",
        ".##.....##.",
        "...#####...",
    ]),
    # Back, 1-bit: a chip, two pins on every side, its die in the middle.
    "install_back_12x12.png": ({"#": WHITE}, [
        "....#..#....",
        "....#..#....",
        "..########..",
        "..#......#..",
        "###.####.###",
        "..#.#..#.#..",
        "..#.#..#.#..",
        "###.####.###",
        "..#......#..",
        "..########..",
        "....#..#....",
        "....#..#....",
    ]),
    # The success screens' checkmarks: green on the front, white on the back.
    "checkmark_front_8x8.png": ({"#": GREEN}, [
        "........",
        ".......#",
        "......##",
        "#....##.",
        "##..##..",
        ".####...",
        "..##....",
        "........",
    ]),
    "checkmark_back_11x11.png": ({"#": WHITE}, [
        "...........",
        "..........#",
        ".........##",
        "........##.",
        "#......##..",
        "##....##...",
        ".##..##....",
        "..####.....",
        "...##......",
        "...........",
        "...........",
    ]),
}


def write_png(path, rows):
    """An 8-bit RGBA PNG."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + bytes(value for pixel in row for value in pixel) for row in rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    for name, (key, picture) in ICONS.items():
        assert len(set(len(line) for line in picture)) == 1, name
        rows = [[key[c] if c != "." else (0, 0, 0, 0) for c in line] for line in picture]
        write_png(os.path.join(folder, name), rows)


if __name__ == "__main__":
    main()
