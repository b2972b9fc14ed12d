#!/usr/bin/env bash
# The demo: prepares a device (a formatted card holding an earlier resources
# tree and a complete update package whose resources carry the apps_assets
# tree) and runs the whole update on the simulated device, then prints a
# summary and makes a contact sheet of the screens.
# Usage: scripts/demo.sh [--prepare] BUILD_BIN_DIR DEMO_DIR [APPS_ASSETS_DIR]
#   --prepare        make the card only (DEMO_DIR/card.img), do not run it
#   APPS_ASSETS_DIR  the built apps_assets tree (default BUILD_BIN_DIR/../apps_assets)
set -euo pipefail

prepare_only=0
if [ "${1:-}" = "--prepare" ]; then
    prepare_only=1
    shift
fi
bin="$1"
demo="$2"
assets="${3:-$bin/../apps_assets}"
card="$demo/card.img"
src="$demo/package-src"
old="$demo/old-src"
pkg="$demo/package"
screens="$demo/screens"

if [ ! -d "$assets/shared" ]; then
    echo "demo: no apps_assets tree at $assets/shared (build the target apps_assets)" >&2
    exit 1
fi
rm -rf "$demo" && mkdir -p "$src/resources/apps_data" "$old/resources/apps_legacy/icons" "$screens"

# The package's files: a stage file, a main firmware in two flash elements,
# the co-processor's radio stack and firmware, and the resources: the
# screens' shared assets and a settings file.
head -c 4096 /dev/urandom > "$src/stage.bin"
head -c 98304 /dev/urandom > "$src/firmware_lo.bin"
head -c 20000 /dev/urandom > "$src/firmware_hi.bin"
head -c 65536 /dev/urandom > "$src/nwp.rps"
head -c 49152 /dev/urandom > "$src/m4.rps"
mkdir -p "$src/resources/apps_assets"
cp -r "$assets/shared" "$src/resources/apps_assets/shared"
echo '{"demo": true}' > "$src/resources/apps_data/settings.json"

# What an earlier update left in /ext: its files and their Manifest, which
# the update removes before unpacking the new tree.
echo "Resources of the previous update" > "$old/resources/apps_legacy/notes.txt"
head -c 3000 /dev/urandom > "$old/resources/apps_legacy/icons/old.image"

"$bin/card_tool" format "$card" --size 600M >/dev/null
"$bin/update_pack" build "$demo/old-package" --target 22 --stage "$src/stage.bin" \
    --resources "$old/resources" --name "Previous update" >/dev/null
mkdir -p "$old/tree" && tar -xf "$demo/old-package/resources.tar" -C "$old/tree"
"$bin/card_tool" put "$card" "$old/tree/Manifest" "$old/tree/apps_legacy" /ext
"$bin/update_pack" build "$pkg" --target 22 --stage "$src/stage.bin" \
    --dfu-element "0x08000000:$src/firmware_lo.bin" --dfu-element "0x08100000:$src/firmware_hi.bin" \
    --radio "$src/nwp.rps" --firmware "$src/m4.rps" \
    --resources "$src/resources" --compress gzip --name "Demo update"
"$bin/update_pack" install "$card" "$pkg"
"$bin/update_pack" check "$card"
if [ "$prepare_only" = 1 ]; then
    exit 0
fi

echo "== running the update on the simulated device ($card)"
status=0
"$bin/updater_sim" --card "$card" --screens "$screens" --console "$demo/console.txt" \
    --report "$demo/report.txt" >/dev/null || status=$?

# The summary: each stage from the report with its start and length in
# simulated time, the result, and where the pictures are.
echo "== the run, in simulated time"
awk '
    $1 == "stage" { n++; start[n] = $3; line = $0; sub(/^stage [0-9]+ [0-9]+ /, "", line); text[n] = line }
    $1 == "simulated-ms" { end = $2 }
    $1 == "heap-bytes" { heap = $2 }
    $1 == "heap-min-free-bytes" { low = $2 }
    END {
        for(i = 1; i <= n; i++) {
            stop = i < n ? start[i + 1] : end
            printf "  %8.3f s  %7.3f s  %s\n", start[i] / 1000, (stop - start[i]) / 1000, text[i]
        }
        printf "  %8.3f s  end of the run; heap: %d of %d bytes free at the least\n", end / 1000, low, heap
    }' "$demo/report.txt"
case "$status" in
    0) echo "result: the update completed and the device reset itself (exit 0)" ;;
    1) echo "result: the run ended without a reset (exit 1): see $demo/console.txt" ;;
    *) echo "result: updater_sim ended with $status: see $demo/console.txt" ;;
esac
"$bin/contact_sheet" "$screens" -o "$screens/contact-sheet.png" >/dev/null
echo "screens: $screens ($(ls "$screens" | grep -c '^[0-9]*\.png$') pictures), all distinct ones in $screens/contact-sheet.png"
echo "console: $demo/console.txt"
exit "$status"
