#!/bin/sh
# Configures and builds everything (firmware images, host images, simulator,
# tests) into build/ (or $BUILD_DIR), with warnings as errors: the build of
# our own test command and CI.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON "$@" >/dev/null
cmake --build "$build" -j "$jobs"
