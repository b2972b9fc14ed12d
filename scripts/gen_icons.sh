#!/usr/bin/env bash
# Regenerates the update screens' built-in icons: each PNG of assets/icons/
# becomes a C++ source holding its image descriptor, made by imgconv. `make
# icons` builds imgconv and runs this.
#
# usage: scripts/gen_icons.sh [--imgconv PATH] [--out DIR]
#   --imgconv PATH  the tool (default: build/host/bin/imgconv)
#   --out DIR       write the sources into DIR instead of the executor's
#                   src/icons/ (the icon test compares such a run with the
#                   checked-in files)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
assets="$root/assets/icons"
imgconv="$root/build/host/bin/imgconv"
out="$root/applications/system/updater/update_executor/src/icons"
usage() {
    echo "usage: scripts/gen_icons.sh [--imgconv PATH] [--out DIR]" >&2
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
[ -x "$imgconv" ] || { echo "gen_icons: no imgconv at $imgconv (make icons builds it)" >&2; exit 1; }

# icon NAME FORMAT: assets/icons/NAME.png into I_NAME.cpp (descriptor I_NAME).
icon() {
    (cd "$assets" && "$imgconv" --format "$2" --cpp "I_$1" -o "$out/I_$1.cpp" "$1.png")
}

icon error_front_8x8 I4
icon error_back_11x11 I1
icon install_back_12x12 I1
