#!/usr/bin/env python3
"""The main job's report: boots both driver images in OVMF (QEMU q35, TCG)
with the harness playing the notebook's other firmware modules and a fake
LP PCH, and prints what the drivers did; then boots the SMM build with the
firmware's own SMM Control2 and ACPI tables, presses the hotkey and starts
Linux, and ends with what Linux said about our EC.

    demo.py --build build
"""
import argparse
import os
import sys

import timeline_svg
from ovmf import ecdt, linux_report, machine
from ovmf.checks import driver_of, texts, value
from ovmf.picture import boot_events
from ovmf.scenarios import changed_registers, entry, lp_pch, reports

SCRIPT = ("setup=2.0 poll=1.1.0 flags=1.2.0 area=0x00 fake-pch platform acpi smm watch-keyboards "
          "kbc-preset=0x00 start=EcPlatformDxe kbc-read area key start=BootHealthDxe wait=1500 pause wait=1500 "
          "resume wait=5500")
# GPIO_CFG routes GPP_E, the group of the EC's pad, to GPE0_DW1: GPE 32 + pad 16.
GPIO_CFG = 0x00000340
CODE_MEANING = {0: "driver started", 3: "no display output", 4: "no storage device", 5: "neither"}


def section(title):
    print(f"\n== {title}")


def show_ecdt(tl):
    section("ECDT submitted by EcPlatformDxe, as iasl -d shows it")
    for line in tl.find("acpi SetAcpiTable"):
        print(f"   SetAcpiTable: handle {value(line.text, 'handle-in'):#x} -> {value(line.text, 'handle-out'):#x}, "
              f"checksum by the service {value(line.text, 'checksum-flag')}, version {value(line.text, 'version'):#x}, "
              f"at TPL {value(line.text, 'tpl')}")
    for table in ecdt.tables(tl).values():
        _, dsl = ecdt.disassemble(table)
        for text in dsl.splitlines():
            if text.startswith("["):
                print("   " + text)


def show_mailbox(tl):
    section("EC mailbox transactions of BootHealthDxe (ports 0x258 command/status, 0x257 data)")
    begin = tl.first("image BootHealthDxe entry-begin")
    start = begin.time if begin else 0.0
    for t in reports(tl, tl.items):
        sent = "  ".join(f"{v:02X}->{p:#x}" for p, v in t.shape)
        print(f"   +{t.time - start:6.3f} s  code {t.code}  ({CODE_MEANING.get(t.code, '?')})  {sent}")


def show_kbc(tl):
    section("8042 command byte")
    items, _ = entry(tl, "EcPlatformDxe")
    writes = ", ".join(f"{w.value:#04x} to port {w.port:#x}" for w in tl.port_writes({0x60, 0x64}, items))
    print(f"   written by EcPlatformDxe's entry: {writes}")
    for line in tl.find("kbc command-byte"):
        print(f"   read back from the i8042 with command 0x20: {line.text.split()[-1]}")


def show_platform(tl):
    section("Calls of EcPlatformDxe on the platform protocols, in order")
    items, _ = entry(tl, "EcPlatformDxe")
    for text in texts(items, "call "):
        print("   " + text[len("call "):])
    for line in tl.find("area "):
        print("   platform data area after the entry: " + line.text[len("area "):])


def show_hotkey(tl):
    section("Hotkey")
    for text in texts(tl.items, "key RegisterKeyNotify"):
        if driver_of(text) == "EcPlatformDxe":
            print("   " + text[len("key "):])
    for text in texts(tl.items, "smm Trigger"):
        print("   keystroke -> " + text[len("smm "):])


def show_fake_pch(boot, presets):
    section("Fake PCH registers that differ after the boot (the guard writes each trap's copy at port 0xEF)")
    for address, (before, after) in sorted(changed_registers(presets, boot.fake_pch).items()):
        print(f"   {address:#010x}: {before:#010x} -> {after:#010x}")


def write_picture(path, tl):
    """The boot as a timeline: the whole boot, then the drivers' entries."""
    events = boot_events(tl)
    entries = [e for e in events if e.kind == "entry"]
    panels = [("The whole boot", 0.0, max(e.last_ms for e in events))]
    if entries:
        first, last = min(e.start_ms for e in entries), max(e.last_ms for e in entries)
        panels.append(("The drivers' entries", first - 1.0, last + 1.0))
    with open(path, "w") as f:
        f.write(timeline_svg.render(events, "Boot of both drivers in OVMF (QEMU q35, TCG), "
                                    "ms from the harness's start", panels))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    images = [os.path.join(args.build, f"{name}.efi") for name in ("EcPlatformDxe", "BootHealthDxe")]
    presets = lp_pch(GPIO_CFG)
    # Reads are traced too, for the SMI-source guard's save in the picture.
    config = machine.MachineConfig(fake_pch=presets, trace_reads=True)
    print(f"booting OVMF with harness script: {SCRIPT}")
    boot = machine.boot(os.path.join(args.build, "HarnessApp.efi"), images, SCRIPT, config)
    tl = boot.timeline
    print(f"boot took {boot.seconds:.1f} s; harness {'finished' if boot.passed else 'did NOT finish'}")
    if not boot.passed:
        print(boot.console[-3000:])
        return 1
    for line in tl.find("image "):
        if " start " in line.text:
            print(f"   {line.text.split()[1]}: entry returned {value(line.text, 'start'):#x} "
                  f"after {value(line.text, 'entry-us') / 1000:.1f} ms")
    show_ecdt(tl)
    show_platform(tl)
    show_hotkey(tl)
    show_kbc(tl)
    show_mailbox(tl)
    show_fake_pch(boot, presets)
    write_picture(os.path.join(args.build, "boot-timeline.svg"), tl)
    section(f"Timeline picture: {os.path.join(args.build, 'boot-timeline.svg')}")
    return 0 if linux_report.report(args.build) else 1


if __name__ == "__main__":
    sys.exit(main())
