#!/bin/sh
# Prints each firmware image's size, its byte budget (headers, code,
# constants, initialised data, padding) and PE facts (subsystem, alignments,
# NX_COMPAT, relocations, every section with its flags).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
images=""
for image in EcPlatformDxe BootHealthDxe; do
    [ -f "$build/$image.efi" ] && images="$images --map $build/efi/$image.map $build/$image.efi"
done
# shellcheck disable=SC2086
"$build/tools/pe_report" $images
