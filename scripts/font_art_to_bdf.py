#!/usr/bin/env python3
"""Turns a pixel-art font (assets/fonts/*.txt) into a BDF file FreeType reads.

The art file: '#' comment lines; the settings `font NAME`, `size PIXELS`,
`ascent ROWS` and `descent ROWS`; then blocks of glyphs. A block starts with
a line "= " followed by its glyphs' characters, separated by spaces (U+XXXX
for one that cannot be written so), and has ascent + descent rows below it,
the cells of the glyphs separated by one space, '#' set and '.' clear. The
top row is the line's top; the base line lies under row `ascent`. A glyph
advances by its cell's width plus one column of spacing; its bounding box is
the set pixels' (a blank cell gives a space).

usage: font_art_to_bdf.py ART BDF
"""
import sys


def fail(path, line, message):
    sys.exit(f"{path}:{line}: {message}")


def parse(path):
    settings = {}
    glyphs = {}
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        text = lines[i]
        i += 1
        if not text.strip() or text.startswith("#"):
            continue
        if not text.startswith("= "):
            key, _, value = text.partition(" ")
            if key not in ("font", "size", "ascent", "descent") or not value:
                fail(path, i, f"unknown setting {text!r}")
            settings[key] = value if key == "font" else int(value)
            continue
        if any(k not in settings for k in ("font", "size", "ascent", "descent")):
            fail(path, i, "a block before the settings font, size, ascent and descent")
        codes = []
        for token in text[2:].split(" "):
            code = int(token[2:], 16) if token.startswith("U+") and len(token) > 2 else None
            if code is None:
                if len(token) != 1:
                    fail(path, i, f"bad glyph name {token!r}")
                code = ord(token)
            if code in glyphs or code in codes:
                fail(path, i, f"U+{code:04X} drawn twice")
            codes.append(code)
        height = settings["ascent"] + settings["descent"]
        rows = lines[i : i + height]
        if len(rows) != height:
            fail(path, i, "the file ends inside a block")
        cells = [row.split(" ") for row in rows]
        for n, row in enumerate(cells):
            if len(row) != len(codes):
                fail(path, i + n + 1, f"{len(row)} cells for {len(codes)} glyphs")
            if any(set(cell) - {"#", "."} for cell in row):
                fail(path, i + n + 1, "a cell holds something other than '#' and '.'")
        for k, code in enumerate(codes):
            cell = [row[k] for row in cells]
            if len({len(r) for r in cell}) != 1 or not cell[0]:
                fail(path, i, f"U+{code:04X}: rows of different widths")
            glyphs[code] = cell
        i += height
    return settings, glyphs


def bdf(settings, glyphs):
    ascent = settings["ascent"]
    descent = settings["descent"]
    out = []
    for code in sorted(glyphs):
        cell = glyphs[code]
        width = len(cell[0])
        set_rows = [y for y, r in enumerate(cell) if "#" in r]
        set_cols = [x for x in range(width) if any(r[x] == "#" for r in cell)]
        if set_rows:
            x0, x1, y0, y1 = set_cols[0], set_cols[-1], set_rows[0], set_rows[-1]
        else:
            x0, x1, y0, y1 = 0, -1, ascent, ascent - 1
        box_w, box_h = x1 - x0 + 1, y1 - y0 + 1
        out += [
            f"STARTCHAR U+{code:04X}",
            f"ENCODING {code}",
            f"SWIDTH {(width + 1) * 1000 // settings['size']} 0",
            f"DWIDTH {width + 1} 0",
            f"BBX {box_w} {box_h} {x0} {ascent - 1 - y1}",
            "BITMAP",
        ]
        for r in cell[y0 : y1 + 1]:
            bits = "".join("1" if c == "#" else "0" for c in r[x0 : x1 + 1])
            bits += "0" * (-len(bits) % 8)
            out.append("".join(f"{int(bits[n:n + 8], 2):02X}" for n in range(0, len(bits), 8)))
        out.append("ENDCHAR")
    max_w = max(len(c[0]) for c in glyphs.values())
    name = settings["font"]
    size = settings["size"]
    head = [
        "STARTFONT 2.1",
        f"COMMENT Made by scripts/font_art_to_bdf.py from {name}.txt: edit that file, not this one.",
        f"FONT -nolt-{name}-medium-r-normal--{size}-{size * 10}-72-72-p-{max_w * 10}-iso10646-1",
        f"SIZE {size} 72 72",
        f"FONTBOUNDINGBOX {max_w} {ascent + descent} 0 {-descent}",
        "STARTPROPERTIES 7",
        f'FAMILY_NAME "{name}"',
        f"PIXEL_SIZE {size}",
        f"FONT_ASCENT {ascent}",
        f"FONT_DESCENT {descent}",
        'CHARSET_REGISTRY "ISO10646"',
        'CHARSET_ENCODING "1"',
        "DEFAULT_CHAR 32",
        "ENDPROPERTIES",
        f"CHARS {len(glyphs)}",
    ]
    return "\n".join(head + out + ["ENDFONT", ""])


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    settings, glyphs = parse(sys.argv[1])
    with open(sys.argv[2], "w", encoding="ascii") as f:
        f.write(bdf(settings, glyphs))


if __name__ == "__main__":
    main()
