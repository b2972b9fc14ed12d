#!/usr/bin/env bash
# Regenerates the built-in fonts from assets/fonts/: the drawn 5-pixel font's
# BDF file, then each font's C++ source with fontconv. `make fonts` builds
# fontconv and runs this.
#
# usage: scripts/gen_fonts.sh [--fontconv PATH] [--out DIR]
#   --fontconv PATH  the tool (default: build/host/bin/fontconv)
#   --out DIR        write every file into DIR instead of assets/fonts/ and
#                    lib/gfx/src/ (the font test compares such a run with the
#                    checked-in files)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
assets="$root/assets/fonts"
fontconv="$root/build/host/bin/fontconv"
bdf_dir="$assets"
src_dir="$root/lib/gfx/src"
usage() {
    echo "usage: scripts/gen_fonts.sh [--fontconv PATH] [--out DIR]" >&2
    exit 64
}
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case "$1" in
    --fontconv) fontconv="$(realpath "$2")" ;;
    --out) mkdir -p "$2" && bdf_dir="$(cd "$2" && pwd)" && src_dir="$bdf_dir" ;;
    *) usage ;;
    esac
    shift 2
done
[ -x "$fontconv" ] || { echo "gen_fonts: no fontconv at $fontconv (make fonts builds it)" >&2; exit 1; }

# The code points, one range a line (comments start with #).
mapfile -t ranges < <(grep -v '^#' "$assets/code_points.txt")

python3 "$root/scripts/font_art_to_bdf.py" "$assets/nolt_regular_5.txt" "$bdf_dir/nolt_regular_5.bdf"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# font NAME FACE_PATH SIZE LINE_HEIGHT: writes lv_font_NAME.cpp, headed by
# the command that made it.
font() {
    local name="lv_font_$1" face="$2" size="$3" line_height="$4"
    local args=(--size "$size" --line-height "$line_height" --base-line 2)
    local range
    for range in "${ranges[@]}"; do args+=(--range "$range"); done
    args+=(--cpp "$name")
    (cd "$(dirname "$face")" && "$fontconv" "$(basename "$face")" "${args[@]}" -o "$work/$name.cpp")
    {
        echo "/* Made by scripts/gen_fonts.sh (make fonts), which ran in assets/fonts/:"
        echo " *   fontconv $(basename "$face") \\"
        printf '%s\n' "${args[@]}" -o "$name.cpp" | paste -d' ' - - - - - - - - | sed 's| *$||; s|^| *       |; $!s|$| \\|'
        echo " */"
        cat "$work/$name.cpp"
    } >"$src_dir/$name.cpp"
}

font nolt_regular_5 "$bdf_dir/nolt_regular_5.bdf" 5 9
font nolt_regular_7 "$assets/6x10.pcf.gz" 10 11
font nolt_regular_9 "$assets/6x13.pcf.gz" 13 13
