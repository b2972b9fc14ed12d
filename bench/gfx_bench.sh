#!/usr/bin/env bash
# Instructions per full redraw of both displays (the install screen), counted
# by callgrind around gfx_bench's redraw loop, and the same count for copying
# both frame buffers once: both, their ratio and the redraw against the aim;
# then both loops' wall time when run natively.
set -euo pipefail

BENCH=${1:-build/host-release/bin/gfx_bench}
ROUNDS=${ROUNDS:-200}
AIM=400000
command -v valgrind >/dev/null || { echo "gfx bench: valgrind missing (make deps)"; exit 0; }
work=$(mktemp -d /tmp/gfx_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Instructions counted inside one function (and what it calls) over a run.
count() {
    local function=$1 mode=$2
    valgrind --tool=callgrind --callgrind-out-file="$work/$mode.out" --collect-atstart=no \
        --toggle-collect="$function" "$BENCH" "$mode" "$ROUNDS" >"$work/$mode.log" 2>&1 ||
        { cat "$work/$mode.log"; exit 1; }
    awk '/^totals:/ { print $2 }' "$work/$mode.out"
}

redraw=$(count gfx_bench_redraw redraw)
copy=$(count gfx_bench_copy copy)
per_redraw=$((redraw / ROUNDS))
per_copy=$((copy / ROUNDS))
echo "gfx: full redraw of both displays: $per_redraw instructions (aim: under $AIM)"
echo "gfx: copying both frame buffers (3456 + 12800 bytes): $per_copy instructions"
awk -v r="$per_redraw" -v c="$per_copy" 'BEGIN { printf "gfx: redraw / copy = %.1f\n", r / c }'
[ "$per_redraw" -lt "$AIM" ] && echo "gfx: within the aim" || echo "gfx: ABOVE the aim"
# The same loops natively, for the wall time on this machine.
echo "gfx: natively, $("$BENCH" redraw 5000), $("$BENCH" copy 5000)"
