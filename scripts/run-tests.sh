#!/bin/sh
# The whole test run: installs what is missing, builds everything, runs the
# host suites and image checks, the boots in OVMF, prints the fault and soak
# figures, then runs the host suites again built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and each fuzz target for FUZZ_SECONDS
# (default 60, all targets at once). The sanitizer suite and the fuzz
# targets share one clang tree, built beside the main half from the start.
# Prints each step's seconds.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
sanitize=$build-sanitize
cores=$(nproc 2>/dev/null || echo 2)
jobs=$cores
if [ "$jobs" -gt 8 ]; then jobs=8; fi
fuzz_targets=$(ls "$root/fuzz/corpus" | wc -l) # fuzz.sh runs them all at once
"$root/scripts/setup.sh"

run_start=$(date +%s)
step_start=$run_start
step_took() { # step_took <what>: the seconds since the last step ended
    now=$(date +%s)
    echo "-- $1 took $((now - step_start)) s"
    step_start=$now
}

# Work beside the main half runs in a session of its own, its output in a
# log printed once it is collected, so that nothing interleaves; a failing
# main half stops it.
beside=""
stop_beside() {
    for pid in $beside; do kill -TERM "-$pid" 2>/dev/null || true; done
}
trap stop_beside EXIT
trap 'exit 130' INT TERM
start_beside() { # start_beside <log> <nice> <command...>: sets $started
    log=$1; shift
    # Where the kernel schedules each session as a group (autogroup), a new
    # session would get a share equal to ours whatever its processes' nice
    # value: the group gets the nice value too.
    setsid -w sh -c 'echo "$1" >/proc/self/autogroup 2>/dev/null || true; n=$1; shift; exec nice -n "$n" "$@"' \
        sh "$@" >"$log" 2>&1 &
    started=$!
    beside="$beside $started"
}
collect() { # collect <pid> <log> <what>: its output, and its failure fails the run
    status=0
    wait "$1" || status=$?
    rest=""
    for pid in $beside; do [ "$pid" = "$1" ] || rest="$rest $pid"; done
    beside=$rest
    cat "$2"
    if [ "$status" -ne 0 ]; then
        echo "$3 failed (exit $status; log $2)"
        exit 1
    fi
}

# The instrumented tree shares nothing with build/. At nice 19 it takes only
# the processor time the main half leaves: on two cores it waits for it,
# on many it is built alongside.
mkdir -p "$sanitize"
start_beside "$sanitize/build.log" 19 env BUILD_DIR="$sanitize" "$root/scripts/build.sh" \
    -DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON
instrumented_build=$started
echo "== the sanitizer and fuzz tree $sanitize builds beside the main one"

"$root/scripts/build.sh"
step_took "build"
(cd "$build" && ctest --output-on-failure -j "$jobs" -LE ovmf)
step_took "host suites"
# The OVMF scenarios spend most of their time waiting on the firmware's
# timers with the processor idle, so more of them run at once than there
# are cores: six at least, eight at most (on two cores six of them share
# the processors with no timing check upset).
ovmf_jobs=$jobs
if [ "$ovmf_jobs" -lt 6 ]; then ovmf_jobs=6; fi

# The fuzzers run beside the boots only where each boot and each fuzzer has
# a core of its own: elsewhere they would take the boots' processor time,
# or get too little of it to fuzz for real.
fuzz_beside=""
if [ "$cores" -ge $((ovmf_jobs + fuzz_targets)) ]; then
    echo "== sanitizer and fuzz tree"
    collect "$instrumented_build" "$sanitize/build.log" "the sanitizer and fuzz build"
    step_took "wait for the sanitizer and fuzz tree"
    echo "== fuzz targets, ${FUZZ_SECONDS:-60} s each, beside the OVMF boots"
    start_beside "$sanitize/fuzz.log" 0 env FUZZ_BUILD_DIR="$sanitize" "$root/scripts/fuzz.sh"
    fuzz_beside=$started
fi
(cd "$build" && ctest --output-on-failure -j "$ovmf_jobs" -L ovmf)
step_took "OVMF boots"
BUILD_DIR="$build" "$root/scripts/fault-table.sh"
step_took "fault figures"
BUILD_DIR="$build" "$root/scripts/soak.sh"
step_took "soak figures"

echo "== host suites under AddressSanitizer and UndefinedBehaviorSanitizer (clang)"
if [ -z "$fuzz_beside" ]; then
    collect "$instrumented_build" "$sanitize/build.log" "the sanitizer and fuzz build"
    step_took "sanitizer and fuzz build (after the main half)"
fi
(cd "$sanitize" && ctest --output-on-failure -j "$jobs")
step_took "host suites under the sanitizers"

if [ -n "$fuzz_beside" ]; then
    echo "== fuzz targets (run beside the OVMF boots)"
    collect "$fuzz_beside" "$sanitize/fuzz.log" "fuzzing"
    step_took "rest of the fuzzing"
else
    echo "== fuzz targets, ${FUZZ_SECONDS:-60} s each"
    FUZZ_BUILD_DIR="$sanitize" "$root/scripts/fuzz.sh"
    step_took "fuzzing"
fi
echo "-- whole run took $(($(date +%s) - run_start)) s"
