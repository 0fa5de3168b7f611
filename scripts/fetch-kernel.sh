#!/bin/sh
# Fetches Debian's cloud kernel for the Linux boots into a cache folder
# (KERNEL_CACHE, default .cache/kernel in the tree), unpacked and not
# installed: linux-image-cloud-amd64 is a metapackage, so the versioned image
# package it depends on is downloaded. Does nothing when the cache holds that
# version already. A failure is reported and left to the Linux checks, which
# then fail saying that the kernel is missing.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${KERNEL_CACHE:-$root/.cache/kernel}

kernel_package() {
    apt-cache depends linux-image-cloud-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9].*-cloud-amd64\)$/\1/p' | head -n 1
}
package=$(kernel_package)
if [ -z "$package" ]; then
    # A fresh machine may have no package lists yet.
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
    $SUDO apt-get update -q >/dev/null
    package=$(kernel_package)
fi
if [ -z "$package" ]; then
    echo "fetch-kernel: apt-cache names no kernel package for linux-image-cloud-amd64" >&2
    exit 1
fi
version=${package#linux-image-}
if [ -f "$cache/boot/vmlinuz-$version" ]; then
    exit 0
fi
work=$(mktemp -d)
chmod 777 "$work" # apt-get download writes the file as its own user
trap 'rm -rf "$work"' EXIT
if ! (cd "$work" && apt-get download -q "$package" >/dev/null); then
    echo "fetch-kernel: apt-get download $package failed" >&2
    exit 1
fi
rm -rf "$cache"
mkdir -p "$cache"
dpkg-deb -x "$work"/"$package"_*.deb "$cache"
echo "fetch-kernel: $package unpacked into $cache"
