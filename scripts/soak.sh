#!/bin/sh
# Prints the soak figures of the simulator: 10,000 hotkey keystrokes, 1,000
# ACPI support installations and 1,000 pause and resume pairs, each in one
# boot, with the image's resources after the first round and after the last,
# and whether every round's reports came in the order the drivers promise.
# With --ovmf, the same figures from OVMF after them: 200 keystrokes and 50
# pause and resume pairs, each in one boot (about six minutes, the pairs'
# waits in guest time).
# Exits non-zero when a resource grew or a report came out of order.
#   scripts/soak.sh                 the default rounds
#   scripts/soak.sh keys=200 pairs=50
#   scripts/soak.sh --ovmf          the simulator's soak, then OVMF's
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
ovmf=no
if [ "${1:-}" = --ovmf ]; then
  ovmf=yes
  shift
fi
"$root/scripts/build.sh" >/dev/null
status=0
"$build/bench/soak" "$@" || status=$?
if [ "$ovmf" = yes ]; then
  echo
  (cd "$root" && python3 -m integration.ovmf.soak --build "$build") || status=$?
fi
exit "$status"
