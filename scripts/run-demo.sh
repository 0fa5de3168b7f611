#!/bin/sh
# The main job: installs what is missing, builds both images, their FFS
# files and the OVMF image that holds them, prints the images' report, then
# boots that image under QEMU, where the DXE core dispatches the drivers,
# and prints the dispatch and what the drivers did.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
echo
echo "== Images"
"$root/scripts/image-report.sh"
echo
echo "== Boot of OVMF with our drivers in its DXE volume (QEMU q35, TCG, no display)"
python3 "$root/integration/demo.py" --build "$build"
