"""The main job's report: boots our firmware image on the SMM build of OVMF
(Debian's SMM code image with our drivers and the stand-in in its DXE
volume) in QEMU q35 with TCG, where the DXE core dispatches the drivers
from their FFS files, the stand-in plays the notebook's other modules, a
fake LP PCH stands in for the chipset, and the firmware's own SMM Control2
and ACPI tables serve our requests; then the firmware's boot manager starts
Debian's cloud kernel. Prints the dispatch facts, what the drivers did,
and ends with what Linux said about our EC.

    python3 -m integration.demo --build build
"""
import argparse
import os
import sys

from packaging import firmware_image, modules

from integration.facts import KBC_PORTS, MAILBOX_COMMAND, MAILBOX_DATA
from integration.mailbox import code_meanings
from integration.ovmf import ecdt, linux, linux_report, machine
from integration.ovmf.readers import entry, hotkey_registrations, records, reports
from integration.ovmf.scenarios.fake_pch import changed_registers, lp_pch
from integration.pictures import svg
from integration.pictures.from_ovmf import boot_events

FIRMWARE = "OvmfDispatchSmm.fd"
# The console splitter comes after our drivers in a dispatched boot: the
# hotkey's keyboard is a double. No SMM Control2 double: the firmware has one.
# On the SMM build the variable service, and with it EcPlatformDxe, comes
# after BootHealthDxe.
SCRIPT = ("setup=2.0 poll=1.1.0 flags=1.2.0 area=0x00 fake-pch platform acpi-bridge ssdt keyboard=both "
          "kbc-preset=0x00 start=BootHealthDxe start=EcPlatformDxe kbc-read area key wait=1500 pause wait=1500 "
          "resume wait=5500 acpi-installed linux")
# GPIO_CFG routes GPP_E, the group of the EC's pad, to GPE0_DW1: GPE 32 + pad 16.
GPIO_CFG = 0x00000340
GPE = 48


def section(title):
    print(f"\n== {title}")


def show_dispatch(tl, firmware):
    section("Dispatch: our files in the DXE volume of " + os.path.basename(firmware))
    with open(firmware, "rb") as f:
        files = firmware_image.listing(f.read())
    ours = {m.guid for m in modules.MODULES.values()}
    for name, guid, _, size, dependency in files:
        if guid in ours:
            print(f"   {name:14s} {str(guid).upper()}  {size:6d} bytes  depex: {dependency}")
    section("Order in which the DXE core loaded and started the images")
    loads = [(r["order"], r["name"]) for r in tl.find("dispatch.image")]
    ours = {m.name for m in modules.MODULES.values()}
    for n, name in loads:
        print(f"   {n:3d} {name}{'   <- ours' if name in ours else ''}")
    for r in tl.find("image.device-path"):
        print(f"   {r['image']} device path: {r['path']}")


def show_ecdt(tl):
    section("ECDT submitted by EcPlatformDxe, as iasl -d shows it")
    for r in tl.find("acpi.SetAcpiTable"):
        print(f"   SetAcpiTable: handle {r['handle-in']:#x} -> {r['handle-out']:#x}, "
              f"checksum by the service {r['checksum-flag']}, version {r['version']:#x}, at TPL {r['tpl']}")
    for table in ecdt.tables(tl).values():
        _, dsl = ecdt.disassemble(table)
        for text in dsl.splitlines():
            if text.startswith("["):
                print("   " + text)


def show_mailbox(tl):
    section(f"EC mailbox transactions of BootHealthDxe (ports {MAILBOX_COMMAND:#x} command/status, "
            f"{MAILBOX_DATA:#x} data)")
    begin = tl.first("image.entry-begin", image="BootHealthDxe")
    start = begin.time if begin else 0.0
    transactions = reports(tl, tl.items)
    for t, meaning in zip(transactions, code_meanings([t.code for t in transactions])):
        sent = "  ".join(f"{v:02X}->{p:#x}" for p, v in t.shape)
        print(f"   +{t.time - start:6.3f} s  code {t.code}  ({meaning})  {sent}")


def show_kbc(tl):
    section("8042 command byte")
    items, _ = entry(tl, "EcPlatformDxe")
    writes = ", ".join(f"{w.value:#04x} to port {w.port:#x}" for w in tl.port_writes(KBC_PORTS, items))
    print(f"   written by EcPlatformDxe's entry: {writes}")
    for r in tl.find("kbc.command-byte"):
        print(f"   read back from the i8042 with command 0x20: {r['value']:#04x}")


def show_platform(tl):
    section("Calls of EcPlatformDxe on the platform protocols, in order")
    items, _ = entry(tl, "EcPlatformDxe")
    for r in records(items):
        if r.kind.startswith(("PlatformControl.", "PlatformData.")):
            print(f"   {r}")
    for r in tl.find("area"):
        print("   platform data area after the entry: " + " ".join(f"{k}={v:#04x}" for k, v in r.fields.items()))


def show_hotkey(tl):
    section("Hotkey")
    for r in hotkey_registrations(tl.items):
        print(f"   {r}")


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
        f.write(svg.render(events, "Both drivers dispatched by the DXE core of OVMF's SMM build (QEMU q35, TCG), "
                           "ms from the stand-in's start", panels))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    firmware = os.path.join(args.build, FIRMWARE)
    presets = lp_pch(GPIO_CFG)
    # Reads are traced too, for the SMI-source guard's save in the picture.
    config = machine.MachineConfig(smm=True, fake_pch=presets, trace_reads=True, os_ec=True,
                                   linux_cmdline=linux.CMDLINE,
                                   fw_cfg_files={"opt/harness/ssdt": os.path.join(args.build, "acpi",
                                                                                  f"EcSsdt_Gpe{GPE}.aml")})
    kernel, looked_for = linux.kernel()
    missing = machine.missing_firmware(config) or (None if os.path.exists(firmware) else f"no image {firmware}")
    if missing or not kernel:
        print(f"not booted: {missing or f'no Linux kernel: looked for {looked_for}'}")
        return 1
    print(f"booting {FIRMWARE} with the stand-in's script: {SCRIPT}")
    print(f"then the firmware's boot manager starts {os.path.basename(kernel)} (-append \"{linux.CMDLINE}\")")
    boot = machine.boot(None, [], SCRIPT, config, firmware=firmware, kernel=kernel)
    tl = boot.timeline
    print(f"boot took {boot.seconds:.1f} s; stand-in and kernel {'finished' if boot.passed else 'did NOT finish'}")
    if not boot.passed:
        print(boot.console[-3000:])
        print(boot.serial[-3000:])
        return 1
    show_dispatch(tl, firmware)
    for r in tl.find("image.done"):
        print(f"   {r['image']}: entry returned {r['start']:#x} after {r['entry-us'] / 1000:.1f} ms")
    show_ecdt(tl)
    show_platform(tl)
    show_hotkey(tl)
    show_kbc(tl)
    show_mailbox(tl)
    show_fake_pch(boot, presets)
    write_picture(os.path.join(args.build, "boot-timeline.svg"), tl)
    section(f"Timeline picture: {os.path.join(args.build, 'boot-timeline.svg')}")
    return 0 if linux_report.report(boot, GPE) else 1


if __name__ == "__main__":
    sys.exit(main())
