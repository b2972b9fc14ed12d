#!/usr/bin/env bash
# Runs every fuzz target in build/fuzz/bin for SECONDS each, up to JOBS at a
# time, each on its own corpus folder; prints one line per target with its
# executions and fails when any target found a fault (its log is printed).
set -euo pipefail
seconds="$1"
jobs="$2"
cd "$(dirname "$0")/../build/fuzz"
mkdir -p logs
targets=()
for f in bin/fuzz_*; do
    [ -x "$f" ] && targets+=("$(basename "$f")")
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets yet"
    exit 0
fi
run_one() {
    mkdir -p "corpus/$1"
    if "bin/$1" -max_total_time="$2" -rss_limit_mb=2048 "corpus/$1" >"logs/$1.log" 2>&1; then
        echo "$1: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "logs/$1.log" | tail -1)"
    else
        echo "$1: FAILED (build/fuzz/logs/$1.log)"
        tail -40 "logs/$1.log"
        return 1
    fi
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds"
