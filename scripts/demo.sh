#!/usr/bin/env bash
# Prepares a demo device (a formatted card holding a complete update package)
# and boots it in the simulator. Usage: scripts/demo.sh BUILD_BIN_DIR DEMO_DIR
set -euo pipefail

bin="$1"
demo="$2"
card="$demo/card.img"
src="$demo/package-src"
pkg="$demo/package"

rm -rf "$demo" && mkdir -p "$src/resources/apps_assets/shared" "$src/resources/apps_data"

# The package's files: a stage file, a main firmware in two flash elements,
# the co-processor's radio stack and firmware, and a small resources tree.
head -c 4096 /dev/urandom > "$src/stage.bin"
head -c 98304 /dev/urandom > "$src/firmware_lo.bin"
head -c 20000 /dev/urandom > "$src/firmware_hi.bin"
head -c 65536 /dev/urandom > "$src/nwp.rps"
head -c 49152 /dev/urandom > "$src/m4.rps"
echo "Resources of the demo update" > "$src/resources/apps_assets/shared/readme.txt"
head -c 30000 /dev/urandom > "$src/resources/apps_assets/shared/font.bin"
echo '{"demo": true}' > "$src/resources/apps_data/settings.json"

"$bin/card_tool" format "$card" --size 600M
"$bin/update_pack" build "$pkg" --target 22 --stage "$src/stage.bin" \
    --dfu-element "0x08000000:$src/firmware_lo.bin" --dfu-element "0x08100000:$src/firmware_hi.bin" \
    --radio "$src/nwp.rps" --firmware "$src/m4.rps" \
    --resources "$src/resources" --compress gzip --name "Demo update"
"$bin/update_pack" install "$card" "$pkg"
"$bin/update_pack" check "$card"

echo "== booting the simulated device on $card"
status=0
"$bin/updater_sim" --card "$card" --time-limit 5 || status=$?
echo "updater_sim exited with $status"
