#!/bin/sh
# Builds the fuzz targets into build-fuzz, or FUZZ_BUILD_DIR (clang,
# libFuzzer, ASan and UBSan; the test command names its sanitizer tree, where
# they sit beside the host tests), and runs each for FUZZ_SECONDS (default
# 60), all at once, from its seed corpus in fuzz/corpus/<target>/ (copied:
# the repository is left as it is).
# Prints executions per second and in total for each target; fails, with
# the target's log and the input kept, on any finding.
#   FUZZ_SECONDS=600 scripts/fuzz.sh       # ten minutes each
#   scripts/fuzz.sh device_check           # one target
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=${*:-"device_path_walk device_check setup_variable"}
fuzzers=""
for target in $targets; do fuzzers="$fuzzers fuzz_$target"; done
BUILD_DIR="$build" BUILD_TARGETS="$fuzzers" "$root/scripts/build.sh" -DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON >/dev/null

work=${FUZZ_WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/fuzz.XXXXXX")}
for target in $targets; do
    dir="$work/$target"
    mkdir -p "$dir/corpus" "$dir/findings"
    cp "$root/fuzz/corpus/$target/"* "$dir/corpus/"
    # The Setup variable may be longer than its 3370-byte buffer.
    max_len=4096
    [ "$target" = setup_variable ] && max_len=8192
    ( status=0
      "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
          -artifact_prefix="$dir/findings/" "$dir/corpus" >"$dir/log" 2>&1 || status=$?
      echo "$status" >"$dir/status" ) &
done
wait

failed=0
printf '%-18s %12s %16s %10s %s\n' target "exec/s" executions corpus result
for target in $targets; do
    dir="$work/$target"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log")
    units=$(ls "$dir/corpus" | wc -l)
    if [ "$(cat "$dir/status")" = 0 ] && [ -z "$(ls "$dir/findings")" ]; then
        result=clean
    else
        result="FINDING in $dir/findings"
        failed=1
    fi
    printf '%-18s %12s %16s %10s %s\n' "$target" "${rate:-?}" "${execs:-?}" "$units" "$result"
done
if [ "$failed" -ne 0 ]; then
    for target in $targets; do
        [ -z "$(ls "$work/$target/findings")" ] || tail -n 60 "$work/$target/log"
    done
    exit 1
fi
[ -n "${FUZZ_WORK_DIR:-}" ] || rm -rf "$work"
