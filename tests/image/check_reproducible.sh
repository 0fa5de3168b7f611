#!/bin/sh
# check_reproducible.sh <source dir> <build dir> <image...>
# Builds the named firmware images again in a fresh directory and compares
# them byte for byte with the ones in <build dir>.
set -eu
source=$1; build=$2; shift 2
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
# The same compiler as the build being checked, whichever release it is.
clangxx=$(sed -n 's/^EFI_CLANGXX:FILEPATH=//p' "$build/CMakeCache.txt")
cmake -S "$source" -B "$fresh" ${clangxx:+-DEFI_CLANGXX="$clangxx"} >/dev/null
for image in "$@"; do
    cmake --build "$fresh" --target "$image" >/dev/null
    if ! cmp "$build/$image.efi" "$fresh/$image.efi"; then
        echo "$image.efi differs when rebuilt"
        exit 1
    fi
    echo "$image.efi: identical when rebuilt ($(wc -c < "$fresh/$image.efi") bytes)"
done
