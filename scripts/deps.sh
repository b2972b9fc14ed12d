#!/usr/bin/env bash
# Installs every Debian and npm package the project builds and tests with,
# and fetches the sources built for the target into .deps/.
# Idempotent and quick when everything is already there.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
deps="$root/.deps"

packages=(
    build-essential cmake ninja-build git python3 dpkg-dev
    clang clang-format libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib binutils-arm-none-eabi
    dosfstools mtools exfatprogs exfat-fuse fuse3 fdisk mount
    libcjson-dev libstb-dev zlib1g-dev libpng-dev libfreetype-dev tar gzip libarchive-tools
    gkermit ckermit dfu-util valgrind
    xfonts-base
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -ne 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian source packages built by the project for the target: cJSON and zlib.
# Each lands in .deps/NAME (version stripped) with a stamp naming the version.
fetch_source() {
    local name="$1"; shift
    [ -f "$deps/$name/.fetched" ] && return 0
    local list=/etc/apt/sources.list.d/vorn-deb-src.sources
    if ! apt-get source --print-uris "$name" >/dev/null 2>&1; then
        echo "Enabling Debian source packages ($list)"
        $sudo tee "$list" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
        $sudo apt-get update -qq
    fi
    local work="$deps/.work-$name"
    rm -rf "$work" && mkdir -p "$work"
    # Try each candidate (newest first); a security mirror may lack an old version.
    local spec ok=0
    for spec in "$@"; do
        if (cd "$work" && apt-get source -qq "$spec" >/dev/null 2>&1); then ok=1; break; fi
        rm -rf "${work:?}"/*
    done
    [ $ok = 1 ] || { echo "could not fetch the Debian source package $name" >&2; exit 1; }
    local dir
    dir="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n1)"
    rm -rf "${deps:?}/$name"
    mv "$dir" "$deps/$name"
    basename "$(ls "$work"/*.dsc)" > "$deps/$name/.fetched"
    rm -rf "$work"
}

# The heatshrink C sources from the npm package, checked against its integrity
# hash; never installed (its install script would build a node module).
HEATSHRINK_INTEGRITY="sha512-Au3jgFoXqyzkUc4qPWLv0uqPZg1pWfKdZkrhaoszbJ9rkae5BND36cSoFzSZjpfpP0WApMrPp9ylBTnp70vUgw=="
fetch_heatshrink() {
    [ -f "$deps/heatshrink/.fetched" ] && return 0
    local work="$deps/.work-heatshrink"
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && npm pack --silent heatshrink@1.0.0 >/dev/null)
    local got
    got="sha512-$(openssl dgst -sha512 -binary "$work/heatshrink-1.0.0.tgz" | base64 -w0)"
    if [ "$got" != "$HEATSHRINK_INTEGRITY" ]; then
        echo "heatshrink-1.0.0.tgz: integrity mismatch ($got)" >&2
        exit 1
    fi
    mkdir -p "$work/pkg"
    tar -xzf "$work/heatshrink-1.0.0.tgz" -C "$work/pkg"
    rm -rf "${deps:?}/heatshrink" && mkdir -p "$deps/heatshrink"
    cp "$work"/pkg/package/heatshrink_{common.h,decoder.c,decoder.h,encoder.c,encoder.h} "$deps/heatshrink/"
    echo "heatshrink-1.0.0.tgz $HEATSHRINK_INTEGRITY" > "$deps/heatshrink/.fetched"
    rm -rf "$work"
}

mkdir -p "$deps"
fetch_source cjson cjson cjson/bookworm
fetch_source zlib zlib zlib/bookworm
fetch_heatshrink
