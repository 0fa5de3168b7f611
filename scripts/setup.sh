#!/bin/sh
# Installs, from Debian's archive, whatever the build and the tests need and
# this machine lacks. Safe to run again: it installs only what is missing.
set -eu

if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi
export DEBIAN_FRONTEND=noninteractive

missing=""
updated=""
need() { # need <package> <test...>
    package=$1; shift
    if ! "$@" >/dev/null 2>&1; then missing="$missing $package"; fi
}
install_missing() {
    [ -n "$missing" ] || return 0
    echo "setup: installing$missing"
    if [ -z "$updated" ]; then
        $SUDO apt-get update -q
        updated=yes
    fi
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -q --no-install-recommends $missing
    missing=""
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
need uefitool-cli      command -v UEFIExtract
need pyflakes3         command -v pyflakes3
need pycodestyle       command -v pycodestyle
install_missing

# Whatever release clang++ is (14 or later): the firmware build links its
# LTO objects with that release's lld-link, and the fuzz build needs that
# release's libFuzzer runtime.
llvm=$(clang++ -dumpversion | cut -d. -f1)
need "lld-$llvm"            test -x "/usr/lib/llvm-$llvm/bin/lld-link"
need "libclang-rt-$llvm-dev" sh -c "ls /usr/lib/llvm-$llvm/lib/clang/*/lib/*/libclang_rt.fuzzer*.a"
install_missing

# The kernel for the Linux boots: fetched, never installed. Without it the
# Linux checks fail and say so; the rest of the run goes on.
"$(dirname "$0")/fetch-kernel.sh" || true
