#!/bin/sh
# The main job: installs what is missing, builds the images, prints their
# report and boots them in OVMF under QEMU.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
echo
echo "== Images"
"$root/scripts/image-report.sh"
echo
echo "== Boot in OVMF (QEMU q35, TCG)"
python3 "$root/integration/qemu_run.py" --build "$build" --scenario EcPlatform.KbcCommandByte --verbose
