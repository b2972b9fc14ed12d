#!/usr/bin/env bash
# Writes and reads back one tree (2000 files of 1 to 64 KiB in 50 folders,
# and one 64 MiB file) with card_tool, against mcopy on a FAT32 image and
# against mount.exfat-fuse on an exFAT image, and prints each ratio
# (the other tool's time divided by card_tool's: above 1 means faster).
# Each side runs ROUNDS times on fresh images, in turns; the best counts.
set -euo pipefail

CARD_TOOL=${1:-build/host-release/bin/card_tool}
CARD_TOOL=$(realpath "$CARD_TOOL")
work=$(mktemp -d /tmp/fatfs_bench.XXXXXX)
loops=()
mounts=()
cleanup() {
    for m in "${mounts[@]}"; do fusermount -u "$m" 2>/dev/null || umount "$m" 2>/dev/null || true; done
    for l in "${loops[@]}"; do losetup -d "$l" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

for tool in mcopy mkfs.fat sfdisk python3; do
    command -v "$tool" >/dev/null || { echo "fatfs bench: $tool missing (make deps)"; exit 0; }
done

python3 - "$work/tree" <<'EOF'
import os, random, sys
root = sys.argv[1]
rng = random.Random(5)
for d in range(50):
    os.makedirs(f"{root}/folder {d:02d}")
for i in range(2000):
    size = rng.randint(1024, 64 * 1024)
    with open(f"{root}/folder {i % 50:02d}/file number {i:04d}.bin", "wb") as f:
        f.write(rng.randbytes(size))
with open(f"{root}/one large file.bin", "wb") as f:
    f.write(rng.randbytes(64 << 20))
EOF

now() { date +%s.%N; }
seconds() { python3 -c "print(f'{$2 - $1:.3f}')"; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

# A 1 GiB card with the device's layout; partition 2 (/ext) as asked.
part2_start=$((2048 + 524288))
card() { # path type
    truncate -s 1G "$1"
    printf '2048,524288,7\n%d,,c\n' "$part2_start" | sfdisk -q "$1"
    if [ "$2" = fat32 ]; then
        size_kib=$(( ( (1 << 30) / 512 - part2_start) / 2 ))
        mkfs.fat -F 32 --offset "$part2_start" "$1" "$size_kib" >/dev/null
    fi
}

best() { python3 -c "import sys; print(f'{min(map(float, sys.argv[1:])):.3f}')" "$@"; }
ROUNDS=${ROUNDS:-3}

# One round of each side on fresh images; the best of ROUNDS rounds counts.
fat32_round() {
    card "$work/a.img" fat32
    card "$work/b.img" fat32
    sync
    export MTOOLS_SKIP_CHECK=1
    local off=$((part2_start * 512)) t0 t1 t2 t3 t4 t5 t6 t7
    t2=$(now); mcopy -s -i "$work/b.img@@$off" "$work/tree" ::/; t3=$(now)
    t0=$(now); "$CARD_TOOL" put "$work/a.img" "$work/tree" /ext; t1=$(now)
    t6=$(now); mcopy -s -i "$work/b.img@@$off" ::/tree "$work/out_b"; t7=$(now)
    t4=$(now); "$CARD_TOOL" get "$work/a.img" /ext/tree "$work/out_a"; t5=$(now)
    diff -r "$work/tree" "$work/out_a" >/dev/null && diff -r "$work/tree" "$work/out_b" >/dev/null ||
        { echo "read-back differs"; exit 1; }
    rm -rf "$work/out_a" "$work/out_b" "$work/a.img" "$work/b.img"
    w_ct+=("$(seconds "$t0" "$t1")"); w_other+=("$(seconds "$t2" "$t3")")
    r_ct+=("$(seconds "$t4" "$t5")"); r_other+=("$(seconds "$t6" "$t7")")
}

exfat_round() {
    "$CARD_TOOL" format "$work/a.img" --size 1G
    "$CARD_TOOL" format "$work/b.img" --size 1G
    sync
    local loop t0 t1 t2 t3 t4 t5 t6 t7
    loop=$(losetup -f --show -o $((part2_start * 512)) "$work/b.img") || { echo "skipped: no loop device"; exit 0; }
    loops+=("$loop")
    mkdir -p "$work/mnt"
    t2=$(now)
    mount.exfat-fuse "$loop" "$work/mnt" 2>/dev/null; mounts=("$work/mnt")
    cp -r "$work/tree" "$work/mnt/"
    fusermount -u "$work/mnt"; mounts=()
    t3=$(now)
    t0=$(now); "$CARD_TOOL" put "$work/a.img" "$work/tree" /ext; t1=$(now)
    t6=$(now)
    mount.exfat-fuse -o ro "$loop" "$work/mnt" 2>/dev/null; mounts=("$work/mnt")
    cp -r "$work/mnt/tree" "$work/out_b"
    fusermount -u "$work/mnt"; mounts=()
    t7=$(now)
    t4=$(now); "$CARD_TOOL" get "$work/a.img" /ext/tree "$work/out_a"; t5=$(now)
    losetup -d "$loop"; loops=()
    diff -r "$work/tree" "$work/out_a" >/dev/null && diff -r "$work/tree" "$work/out_b" >/dev/null ||
        { echo "read-back differs"; exit 1; }
    rm -rf "$work/out_a" "$work/out_b" "$work/a.img" "$work/b.img"
    w_ct+=("$(seconds "$t0" "$t1")"); w_other+=("$(seconds "$t2" "$t3")")
    r_ct+=("$(seconds "$t4" "$t5")"); r_other+=("$(seconds "$t6" "$t7")")
}

report() { # other-tool-name
    local wc wo rc ro
    wc=$(best "${w_ct[@]}"); wo=$(best "${w_other[@]}"); rc=$(best "${r_ct[@]}"); ro=$(best "${r_other[@]}")
    echo "write: card_tool ${wc}s  $1 ${wo}s  ratio $(ratio "$wo" "$wc")"
    echo "read:  card_tool ${rc}s  $1 ${ro}s  ratio $(ratio "$ro" "$rc")"
}

echo "== FAT32: card_tool put/get against mcopy -s (best of $ROUNDS)"
w_ct=(); w_other=(); r_ct=(); r_other=()
for _ in $(seq "$ROUNDS"); do fat32_round; done
report mcopy

echo "== exFAT: card_tool put/get against mount.exfat-fuse (best of $ROUNDS)"
if [ "$(id -u)" -ne 0 ] || [ ! -e /dev/fuse ] || ! command -v mount.exfat-fuse >/dev/null || ! command -v losetup >/dev/null; then
    echo "skipped: needs root, /dev/fuse, losetup and mount.exfat-fuse"
    exit 0
fi
w_ct=(); w_other=(); r_ct=(); r_other=()
for _ in $(seq "$ROUNDS"); do exfat_round; done
report mount.exfat-fuse
