#!/usr/bin/env python3
"""Boots the harness application in OVMF under QEMU (q35, TCG) and reports.

The test volume is a folder that QEMU presents as a FAT drive: the
harness as EFI/BOOT/BOOTX64.EFI, the driver images beside it at the root.
The harness writes its report lines ("HARNESS ...") to the debug console at
port 0x402 and ends the VM through isa-debug-exit; QEMU's exit status is then
(code << 1) | 1, so 1 means the harness passed.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

OVMF_CODE = "/usr/share/OVMF/OVMF_CODE_4M.fd"
OVMF_VARS = "/usr/share/OVMF/OVMF_VARS_4M.fd"
HARNESS_PASSED = 1  # isa-debug-exit status of code 0


def qemu_command(work, esp, log, ec_present=True, extra=()):
    cmd = [
        "qemu-system-x86_64", "-machine", "q35,accel=tcg", "-m", "256",
        "-nographic", "-no-reboot", "-serial", "none", "-monitor", "none",
        "-drive", f"if=pflash,format=raw,readonly=on,file={OVMF_CODE}",
        "-drive", f"if=pflash,format=raw,file={os.path.join(work, 'vars.fd')}",
        "-drive", f"format=raw,file=fat:rw:{esp}",
        "-chardev", f"file,id=log,path={log},mux=on",
        "-device", "isa-debugcon,iobase=0x402,chardev=log",
        "-device", "isa-debug-exit,iobase=0xf4,iosize=1",
    ]
    if ec_present:
        # A ready EC: the mailbox ports take every byte and record it in order.
        cmd += ["-device", "isa-debugcon,iobase=0x257,chardev=log,readback=0",
                "-device", "isa-debugcon,iobase=0x258,chardev=log,readback=0"]
    return cmd + list(extra)


def boot(harness, drivers, timeout, keep=None, ec_present=True, extra=()):
    """Boots once; returns (passed, report lines, log text, seconds)."""
    work = tempfile.mkdtemp(prefix="qemu-run-")
    try:
        esp = os.path.join(work, "esp")
        os.makedirs(os.path.join(esp, "EFI", "BOOT"))
        shutil.copy(harness, os.path.join(esp, "EFI", "BOOT", "BOOTX64.EFI"))
        for driver in drivers:
            shutil.copy(driver, esp)
        shutil.copy(OVMF_VARS, os.path.join(work, "vars.fd"))
        log = os.path.join(work, "debug.log")
        started = time.monotonic()
        try:
            result = subprocess.run(qemu_command(work, esp, log, ec_present, extra),
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
            status = result.returncode
        except subprocess.TimeoutExpired:
            status = None
        seconds = time.monotonic() - started
        text = open(log, "rb").read().decode("latin-1") if os.path.exists(log) else ""
        if keep:
            shutil.copy(log, keep)
        lines = [l for l in text.splitlines() if l.startswith("HARNESS ")]
        passed = status == HARNESS_PASSED and "HARNESS RESULT PASS" in lines
        return passed, lines, text, seconds
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--harness", required=True)
    parser.add_argument("--driver", action="append", default=[])
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--keep-log")
    args = parser.parse_args()
    passed, lines, text, seconds = boot(args.harness, args.driver, args.timeout, args.keep_log)
    for line in lines:
        print(line)
    print(f"boot took {seconds:.1f} s: {'PASS' if passed else 'FAIL'}")
    if not passed:
        sys.stderr.write(text[-4000:])
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
