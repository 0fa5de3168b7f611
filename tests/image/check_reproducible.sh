#!/bin/sh
# check_reproducible.sh <source dir> <build dir> <image...>
# Builds the named firmware images again in a fresh directory and compares
# them byte for byte with the ones in <build dir>. A name with its suffix
# (EcPlatformDxe.ffs, OvmfDispatch.fd) is a file of the FirmwareImages target.
set -eu
source=$1; build=$2; shift 2
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
# The same compiler as the build being checked, whichever release it is.
clangxx=$(sed -n 's/^EFI_CLANGXX:FILEPATH=//p' "$build/CMakeCache.txt")
cmake -S "$source" -B "$fresh" ${clangxx:+-DEFI_CLANGXX="$clangxx"} >/dev/null
for image in "$@"; do
    case "$image" in
        *.*) file=$image; target=FirmwareImages ;;
        *) file=$image.efi; target=$image ;;
    esac
    cmake --build "$fresh" --target "$target" >/dev/null
    if ! cmp "$build/$file" "$fresh/$file"; then
        echo "$file differs when rebuilt"
        exit 1
    fi
    echo "$file: identical when rebuilt ($(wc -c < "$fresh/$file") bytes)"
done
