"""The dispatched path: our firmware image, whose DXE core starts the
drivers from their FFS files and whose stand-in driver runs the script that
the harness runs on the harness path. Most scenarios here are twins of
harness scenarios, named Dispatched.<the harness scenario's name>."""
import dataclasses

from packaging import modules

from integration.ovmf.checks import check_entry_status
from integration.ovmf.readers import driver_calls, entry, records

from . import boot_health, ec_platform, end_to_end, fake_pch
from .ec_platform import SETUP_CASES, check_table, hotkey_at_once
from .scenario import listed_in

SCENARIOS = []
scenario = listed_in(SCENARIOS)
HARNESS_SCENARIOS = {s.name: s for s in ec_platform.SCENARIOS + boot_health.SCENARIOS + fake_pch.SCENARIOS +
                     end_to_end.SCENARIOS}


def check_dispatched(c, tl, drivers):
    """The DXE core loaded each driver from its FFS file: the loaded image's
    device path ends in a firmware-file node with the driver's file name
    GUID; and the stand-in was ready before any of them ran."""
    for image in drivers:
        paths = tl.find("image.device-path", image=image)
        guid = str(modules.MODULES[image].guid).upper()
        if c.equal(len(paths), 1, f"{image} started by the DXE core"):
            nodes = paths[0]["path"].split()
            c.expect(nodes and nodes[-1] == f"4.6:FvFile({guid})",
                     f"{image}'s device path ends in the firmware-file node of {guid}: {paths[0]}")
    c.equal([str(r) for r in tl.find("standin.late") + tl.find("standin.out-of-order")], [],
            "the stand-in's complaints about the dispatch order")


def twin(harness_name, script=None, check=None, firmware="OvmfDispatch"):
    """The twin of a harness scenario on the dispatched path: the stand-in
    runs its script, the DXE core starts the drivers, the same checks hold."""
    base = HARNESS_SCENARIOS[harness_name]
    check = check or base.check

    def both(c, tl, boot=None):
        check_dispatched(c, tl, base.drivers)
        check(c, tl, boot)
    both.__doc__ = f"On the dispatched path: {(check.__doc__ or '').strip()}"
    SCENARIOS.append(dataclasses.replace(base, name=f"Dispatched.{harness_name}", script=script or base.script,
                                         check=both, firmware=firmware))


# OVMF's console splitter comes after our drivers in a dispatched boot, so
# the hotkey's keyboard is a double there.
def hotkey_on_double(c, tl, boot=None):
    """A keyboard double with both protocols before the entry: the key is registered on it during the entry."""
    hotkey_at_once(c, tl, boot, keyboard=("double", 1))


twin("EcPlatform.EcdtAtEntry")
twin("EcPlatform.EcdtAfterEntry")
for case, *_ in SETUP_CASES:
    twin(f"EcPlatform.Setup_{case}")
twin("EcPlatform.HotkeyArmedAtOnce", "platform acpi smm keyboard=both start=EcPlatformDxe key key",
     check=hotkey_on_double)
twin("EcPlatform.KbcCommandByte")
twin("FakePch.EcdtGpe_Dw1")
twin("FakePch.GuardRestoresSmiSources")
twin("BootHealth.Codes_NothingFound")
twin("BootHealth.PauseAndResume")
# The firmware image built on the SMM build: no firmware keyboard exists at
# the dispatched entry, so the keystrokes come from keyboard doubles.
twin("SmmControl.HotkeyArmedAtOnce", "platform acpi keyboard=both start=EcPlatformDxe key key",
     firmware="OvmfDispatchSmm")
twin("SmmControl.HotkeyArmedLate", firmware="OvmfDispatchSmm")
# The same scripts in the stand-in: the DXE core starts EcPlatformDxe, and
# the firmware's boot manager starts the kernel (QEMU's -kernel).
for bridged in ("AcpiBridge.EcdtAtEntry_Gpe16", "AcpiBridge.EcdtAtEntry_Gpe111", "AcpiBridge.EcdtReplaced_Gpe48"):
    twin(bridged)


@scenario("Dispatched.EcPlatform.DepexWaitsForAcpiSupport",
          "setup=0.1 platform start=BootHealthDxe acpi start=EcPlatformDxe area",
          drivers=("BootHealthDxe", "EcPlatformDxe"), firmware="OvmfDispatchAcpiLate")
def depex_waits(c, tl, boot=None):
    """A variant of EcPlatformDxe's file whose depex also names the ACPI
    support protocol, which the stand-in installs only after BootHealthDxe's
    entry: the DXE core starts it after that installation, and its entry
    finds the service at once."""
    check_dispatched(c, tl, ("BootHealthDxe", "EcPlatformDxe"))
    installed = tl.first("acpi.installed", instance=1)
    begin = tl.first("image.entry-begin", image="EcPlatformDxe")
    health = tl.first("image.done", image="BootHealthDxe")
    if c.expect(installed and begin and health, "BootHealthDxe ran, ACPI support was installed, EcPlatformDxe ran"):
        c.expect(health.time < installed.time < begin.time,
                 "EcPlatformDxe starts after the installation that follows BootHealthDxe's entry")
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    c.equal([r["status"] for r in driver_calls(items, "EcPlatformDxe", "LocateProtocol", guid="AcpiSupport")], [0],
            "the entry's search for ACPI support")
    c.equal(len(records(items, "acpi.SetAcpiTable")), 1, "SetAcpiTable calls during the entry")
    check_table(c, tl)
