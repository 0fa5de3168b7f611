#!/bin/sh
# The main job: installs what is missing, builds both images and the OVMF
# harness, prints the images' report, then boots them in OVMF under QEMU
# and prints what the drivers did there.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
echo
echo "== Images"
"$root/scripts/image-report.sh"
echo
echo "== Boot in OVMF (QEMU q35, TCG, no display)"
python3 "$root/integration/demo.py" --build "$build"
