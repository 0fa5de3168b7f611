#!/bin/sh
# The main job: installs what is missing, builds both images, their FFS
# files and the OVMF images that hold them, prints the images' report, then
# boots the image built on OVMF's SMM build under QEMU, where the DXE core
# dispatches the drivers, then Linux, and prints the dispatch, what the
# drivers did and what Linux said about our EC. It builds only what it runs:
# the images, their FFS files, the firmware images, our SSDT and the report
# tool; the host suites are the test command's.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
BUILD_TARGETS="FirmwareImages EcSsdt pe_report" "$root/scripts/build.sh"
echo
echo "== Images"
"$root/scripts/image-report.sh"
echo
echo "== Boot of OVMF's SMM build with our drivers in its DXE volume, then Linux (QEMU q35, TCG, no display)"
PYTHONPATH="$root" python3 -m integration.demo --build "$build"
