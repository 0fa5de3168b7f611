#!/bin/sh
# Installs, from Debian's archive, whatever the build and the tests need and
# this machine lacks. Safe to run again: it installs only what is missing.
set -eu

missing=""
need() { # need <package> <test...>
    package=$1; shift
    if ! "$@" >/dev/null 2>&1; then missing="$missing $package"; fi
}

need cmake             command -v cmake
need make              command -v make
need g++               command -v g++
need clang             command -v clang++
need lld               command -v lld-link
need libgtest-dev      test -f /usr/include/gtest/gtest.h
need python3           command -v python3
need qemu-system-x86   command -v qemu-system-x86_64
need ovmf              test -f /usr/share/OVMF/OVMF_CODE_4M.fd
need acpica-tools      command -v iasl
need libclang-rt-14-dev sh -c 'ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a'

if [ -n "$missing" ]; then
    echo "setup: installing$missing"
    if [ "$(id -u)" -ne 0 ]; then
        SUDO=sudo
    else
        SUDO=
    fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -q --no-install-recommends $missing
fi

# The kernel for the Linux boots: fetched, never installed. Without it the
# Linux checks fail and say so; the rest of the run goes on.
"$(dirname "$0")/fetch-kernel.sh" || true
