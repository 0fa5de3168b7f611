#!/bin/sh
# check_reproducible.sh <source dir> <build dir> <image...>
# Builds the named firmware images again in a fresh directory and compares
# them byte for byte with the ones in <build dir>. A name with its suffix
# (EcPlatformDxe.ffs, OvmfDispatch.fd) is a file of the FirmwareImages target.
# Only the firmware targets are built there (and pe_compact, their header
# step), all in one parallel build: the host side plays no part in the bytes.
set -eu
source=$1; build=$2; shift 2
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
# The same compiler as the build being checked, whichever release it is.
clangxx=$(sed -n 's/^EFI_CLANGXX:FILEPATH=//p' "$build/CMakeCache.txt")
cmake -S "$source" -B "$fresh" ${clangxx:+-DEFI_CLANGXX="$clangxx"} >/dev/null
# Each name's target and file; a target named twice is built once.
targets=""
files=""
for image in "$@"; do
    case "$image" in
        *.*) targets="$targets FirmwareImages"; files="$files $image" ;;
        *) targets="$targets $image"; files="$files $image.efi" ;;
    esac
done
jobs=$(nproc 2>/dev/null || echo 2)
if [ "$jobs" -gt 4 ]; then jobs=4; fi  # one test among others running at once
# shellcheck disable=SC2086
cmake --build "$fresh" -j "$jobs" --target $targets >/dev/null
for file in $files; do
    if ! cmp "$build/$file" "$fresh/$file"; then
        echo "$file differs when rebuilt"
        exit 1
    fi
    echo "$file: identical when rebuilt ($(wc -c < "$fresh/$file") bytes)"
done
