#!/bin/sh
# The whole test run: installs what is missing, builds everything, runs the
# host suites and image checks, then the boots in OVMF.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cd "$build"
ctest --output-on-failure -j "$jobs" -LE ovmf
# The OVMF scenarios spend most of their time waiting on the firmware's
# timers with the processor idle, so more of them run at once than there
# are cores.
if [ "$jobs" -lt 6 ]; then jobs=6; fi
ctest --output-on-failure -j "$jobs" -L ovmf
