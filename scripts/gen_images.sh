#!/usr/bin/env bash
# Regenerates the built-in images' C++ sources from the pixel art in
# assets/images/ with imgconv. `make images` builds imgconv and runs this.
#
# usage: scripts/gen_images.sh [--imgconv PATH] [--out DIR]
#   --imgconv PATH  the tool (default: build/host/bin/imgconv)
#   --out DIR       write every source into DIR instead of its place in the
#                   tree (the image test compares such a run with the
#                   checked-in files)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
imgconv="$root/build/host/bin/imgconv"
out=""
usage() {
    echo "usage: scripts/gen_images.sh [--imgconv PATH] [--out DIR]" >&2
    exit 64
}
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case "$1" in
    --imgconv) imgconv="$(realpath "$2")" ;;
    --out) mkdir -p "$2" && out="$(cd "$2" && pwd)" ;;
    *) usage ;;
    esac
    shift 2
done
[ -x "$imgconv" ] || { echo "gen_images: no imgconv at $imgconv (make images builds it)" >&2; exit 1; }

# image NAME FORMAT PNG SOURCE: writes SOURCE (relative to the tree) holding
# `const lv_image_dsc_t NAME`, headed by the command that made it.
image() {
    local name="$1" format="$2" png="$3" source="$4"
    local dest="$root/$source"
    [ -z "$out" ] || dest="$out/$(basename "$source")"
    local work
    work="$(mktemp)"
    (cd "$root/assets/images" && "$imgconv" --format "$format" --cpp "$name" -o "$work" "$png")
    {
        echo "/* Made by scripts/gen_images.sh (make images), which ran in assets/images/:"
        echo " *   imgconv --format $format --cpp $name -o $(basename "$source") $png"
        echo " */"
        cat "$work"
    } >"$dest"
    rm -f "$work"
}

image I_load_error_9x9 I1 load_error_9x9.png applications/services/gui/modules/src/load_error_image.cpp
image I_error_front_8x8 I4 error_front_8x8.png applications/system/updater/update_executor/src/icons/I_error_front_8x8.cpp
image I_error_back_11x11 I1 error_back_11x11.png applications/system/updater/update_executor/src/icons/I_error_back_11x11.cpp
image I_install_back_12x12 I1 install_back_12x12.png applications/system/updater/update_executor/src/icons/I_install_back_12x12.cpp
