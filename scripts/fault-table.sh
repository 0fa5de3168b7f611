#!/bin/sh
# Prints the fault figures: the failure points that the fail-every-call
# sweep covers per image and scenario, and the hardware fault table (each
# fault's boot, with what bounds it and its cost in accesses and time).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh" >/dev/null
echo "== Fail-every-call sweep"
if ! sweep=$("$build/tests/fault_tests" --gtest_filter='FailureSweep.*'); then
    echo "$sweep"
    exit 1
fi
echo "$sweep" | grep '^sweep '
echo "every run: no violation, no dangling reference, no pool left, the outcome the oracle gives"
echo
echo "== Hardware faults"
"$build/bench/fault_table"
