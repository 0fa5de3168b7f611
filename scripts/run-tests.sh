#!/bin/sh
# The whole test run: installs what is missing, builds everything, runs the
# host suites and image checks, the boots in OVMF, prints the fault figures,
# then runs the host suites again built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then each fuzz target for FUZZ_SECONDS
# (default 60, all targets at once).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
if [ "$jobs" -gt 8 ]; then jobs=8; fi
"$root/scripts/setup.sh"

"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j "$jobs" -LE ovmf)
# The OVMF scenarios spend most of their time waiting on the firmware's
# timers with the processor idle, so more of them run at once than there
# are cores: six at least, eight at most (on two cores six of them share
# the processors with no timing check upset).
ovmf_jobs=$jobs
if [ "$ovmf_jobs" -lt 6 ]; then ovmf_jobs=6; fi
(cd "$build" && ctest --output-on-failure -j "$ovmf_jobs" -L ovmf)
BUILD_DIR="$build" "$root/scripts/fault-table.sh"

echo "== host suites under AddressSanitizer and UndefinedBehaviorSanitizer"
BUILD_DIR="$build-sanitize" "$root/scripts/build.sh" -DSANITIZE=ON -DBUILD_FIRMWARE=OFF
(cd "$build-sanitize" && ctest --output-on-failure -j "$jobs")

echo "== fuzz targets, ${FUZZ_SECONDS:-60} s each"
FUZZ_BUILD_DIR="$build-fuzz" "$root/scripts/fuzz.sh"
