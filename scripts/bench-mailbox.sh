#!/bin/sh
# Prints what one boot health report costs: hardware accesses to a ready EC
# per PCH family, and PM timer reads, port accesses and virtual time to an EC
# that never answers, with a live, a wrapping and a dead PM timer.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh" >/dev/null
"$build/bench/mailbox_cost"
