#!/bin/sh
# Prints the soak figures of the simulator: 10,000 hotkey keystrokes, 1,000
# ACPI support installations and 1,000 pause and resume pairs, each in one
# boot, with the image's resources after the first round and after the last,
# and whether every round's reports came in the order the drivers promise.
# Exits non-zero when a resource grew or a report came out of order.
#   scripts/soak.sh                 the default rounds
#   scripts/soak.sh keys=200 pairs=50
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh" >/dev/null
"$build/bench/soak" "$@"
