#!/usr/bin/env bash
# Installs every Debian package the project builds and tests with.
# Idempotent and quick when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build git python3
    clang libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib binutils-arm-none-eabi
    dosfstools mtools exfatprogs exfat-fuse fuse3 fdisk mount
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
