#!/bin/sh
# Prints each firmware image's size, its byte budget (headers, code,
# constants, initialised data, padding) and PE facts (subsystem, alignments,
# NX_COMPAT, relocations, every section with its flags), then each FFS
# file's size and what it adds to the OVMF image's compressed main volume.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
images=""
for image in EcPlatformDxe BootHealthDxe; do
    [ -f "$build/$image.efi" ] && images="$images --map $build/efi/$image.map $build/$image.efi"
done
# shellcheck disable=SC2086
"$build/tools/pe_report" $images

# The FFS files and what each adds to the firmware image's compressed main
# volume (the image built with all of them against one built without it).
echo
echo "== FFS files in the firmware image $build/OvmfDispatch.fd"
ffs=""
for file in StandInDxe EcPlatformDxe BootHealthDxe; do
    ffs="$ffs $build/$file.ffs"
done
base=$(sed -n 's/^OVMF_BASE_IMAGE:FILEPATH=//p' "$build/CMakeCache.txt")
# shellcheck disable=SC2086
PYTHONPATH="$root" python3 -m packaging.firmware_image --base "$base" --added "$build/OvmfDispatch.fd" $ffs
