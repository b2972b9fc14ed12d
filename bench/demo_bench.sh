#!/usr/bin/env bash
# The demo update on the simulated device (virtual clock, both panels and the
# GUI tick running): its simulated time, its wall time and their ratio, and
# the heap's low-water mark from the device's own figures at the end of the
# run (updater_sim --report). The best of ROUNDS runs on fresh cards counts.
# Usage: bench/demo_bench.sh [BIN_DIR] [ROUNDS]
set -euo pipefail

bin=$(realpath "${1:-build/host-release/bin}")
rounds=${2:-3}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d /tmp/demo_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

best_wall=""
for round in $(seq "$rounds"); do
    "$here/../scripts/demo.sh" --prepare "$bin" "$work/demo" >/dev/null
    start=$(date +%s.%N)
    status=0
    "$bin/updater_sim" --card "$work/demo/card.img" --report "$work/report.txt" >/dev/null 2>&1 || status=$?
    end=$(date +%s.%N)
    if [ "$status" != 0 ]; then
        echo "demo bench: the demo update ended with $status (round $round)"
        exit 1
    fi
    wall=$(python3 -c "print($end - $start)")
    if [ -z "$best_wall" ] || python3 -c "import sys; sys.exit(0 if $wall < $best_wall else 1)"; then
        best_wall=$wall
        cp "$work/report.txt" "$work/best.txt"
    fi
done

awk -v wall="$best_wall" '
    $1 == "simulated-ms" { sim = $2 / 1000 }
    $1 == "heap-bytes" { heap = $2 }
    $1 == "heap-min-free-bytes" { low = $2 }
    END {
        printf "demo update: %.3f s simulated in %.3f s wall: %.1fx real time\n", sim, wall, sim / wall
        printf "demo update: heap minimum free %d of %d bytes (%.1f%%)\n", low, heap, 100 * low / heap
    }' "$work/best.txt"
