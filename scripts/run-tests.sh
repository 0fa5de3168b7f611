#!/bin/sh
# The whole test run: installs what is missing, builds everything, runs
# every test (host suites, image checks, boots in OVMF) and prints the fault
# figures, then the host suites again built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then each fuzz target for FUZZ_SECONDS
# (default 60, all targets at once).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
"$root/scripts/setup.sh"

"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j "$jobs")
BUILD_DIR="$build" "$root/scripts/fault-table.sh"

echo "== host suites under AddressSanitizer and UndefinedBehaviorSanitizer"
BUILD_DIR="$build-sanitize" "$root/scripts/build.sh" -DSANITIZE=ON -DBUILD_FIRMWARE=OFF
(cd "$build-sanitize" && ctest --output-on-failure -j "$jobs")

echo "== fuzz targets, ${FUZZ_SECONDS:-60} s each"
FUZZ_BUILD_DIR="$build-fuzz" "$root/scripts/fuzz.sh"
