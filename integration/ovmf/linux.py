"""Debian's cloud kernel booted after our drivers, and what its log says
about our ECDT and EC.

The set-up step (scripts/fetch-kernel.sh) unpacks the kernel into a cache
folder. The harness starts the kernel's EFI stub itself once the tables are
installed; the kernel prints its ACPI findings on the serial console and
panics at the mount for want of a root file system, which ends the VM.
"""
import glob
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
KERNEL_CACHE = os.environ.get("KERNEL_CACHE", os.path.join(ROOT, ".cache", "kernel"))
CMDLINE = "console=ttyS0 panic=-1"
Q35_GPE_COUNT = 0x40  # q35 implements GPE0 block 0x00-0x3F

LINE = re.compile(r"^\[\s*(?P<time>\d+\.\d+)\] (?P<text>.*)$")
ECDT_LISTED = re.compile(r"ACPI: ECDT 0x[0-9A-F]+ 0000C1 \(v01 _KELM_ Notebook 01072009 QEV\. 00000005\)$")
ANY_ECDT = re.compile(r"ACPI: ECDT 0x[0-9A-F]+ ")
BOOT_EC_PORTS = "ACPI: EC: EC_CMD/EC_SC=0x66, EC_DATA=0x62"
BOOT_EC_FROM_ECDT = "ACPI: EC: Boot ECDT EC used to handle transactions"
BOUND = r"ACPI: \_SB_.PCI0.LPCB.EC0_: Boot ECDT EC initialization complete"
EVENTS = r"ACPI: \_SB_.PCI0.LPCB.EC0_: EC: Used to handle transactions and events"
GPE_LINE = re.compile(r"ACPI: EC: GPE=0x([0-9a-f]+)$")


def kernel():
    """(path of the cached kernel or None, what was looked for)."""
    found = sorted(glob.glob(os.path.join(KERNEL_CACHE, "boot", "vmlinuz-*")))
    return (found[-1] if found else None), f"vmlinuz-* in {KERNEL_CACHE}/boot (scripts/fetch-kernel.sh fetches it)"


def lines(serial):
    """The kernel's log lines without their time stamps."""
    out = []
    for raw in serial.splitlines():
        m = LINE.match(raw.strip("\r"))
        if m:
            out.append(m["text"])
    return out


def check_kernel_log(c, serial, gpe):
    """The kernel listed exactly one ECDT, ours; took its boot EC from it with
    ports 0x66/0x62; bound it at our namepath; and used the GPE the table
    carries, or, for a GPE beyond q35's block, installed no GPE handler.
    Returns the kernel's lines about the EC, to quote."""
    log = lines(serial)
    if not c.expect(any(t.startswith("Linux version ") for t in log),
                    "the Linux kernel did not boot: no 'Linux version' line on its serial console"):
        return []
    ecdts = [t for t in log if ANY_ECDT.match(t)]
    c.equal(len(ecdts), 1, "ECDTs the kernel lists")
    c.expect(any(ECDT_LISTED.match(t) for t in ecdts), f"the kernel lists our ECDT: {ecdts}")
    c.expect(BOOT_EC_PORTS in log, f"the kernel's boot EC has command/status 0x66 and data 0x62 ('{BOOT_EC_PORTS}')")
    c.expect(BOOT_EC_FROM_ECDT in log, f"the kernel takes its boot EC from the ECDT ('{BOOT_EC_FROM_ECDT}')")
    c.expect(BOUND in log, f"the kernel binds the EC at \\_SB.PCI0.LPCB.EC0 ('{BOUND}')")
    gpes = [int(m[1], 16) for m in map(GPE_LINE.match, log) if m]
    if gpe < Q35_GPE_COUNT:
        c.equal(gpes, [gpe], "the GPE the kernel's EC uses")
        c.expect(EVENTS in log, f"the kernel takes the EC's events ('{EVENTS}')")
    else:
        c.equal(gpes, [], f"GPE lines for GPE {gpe}, beyond q35's GPE block")
    panic = [t for t in log if t.startswith("Kernel panic")]
    c.expect(panic, "the kernel ran up to the mount of a root file system")
    return [t for t in log if "EC" in t and ("ACPI" in t)]
