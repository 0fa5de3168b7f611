#!/bin/sh
# Configures and builds everything (firmware images, host images, simulator,
# tests) into build/ (or $BUILD_DIR), with warnings as errors: the build of
# our own test command and CI. BUILD_TARGETS names the targets to build
# instead of everything (the main job builds only what it runs).
#   BUILD_TARGETS="FirmwareImages pe_report" scripts/build.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
if [ "$jobs" -gt 8 ]; then jobs=8; fi  # a shared machine: eight at most
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON "$@" >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
