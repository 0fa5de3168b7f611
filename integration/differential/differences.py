"""The intended differences between the two worlds: records one world shows
and the other cannot, each with its reason and the scenarios it concerns.
The normalisation drops a record only through an entry here; an entry that
drops nothing in one of its scenarios fails that scenario's test, so the
table cannot outlive what it excuses."""
from dataclasses import dataclass
from typing import Callable

SIMULATOR, OVMF = "simulator", "ovmf"

# Boot and simulator calls the harness's spy does not wrap: it replaces only
# these members of the service tables.
SPIED = {"AllocatePool", "FreePool", "CreateEvent", "SetTimer", "CloseEvent", "RegisterProtocolNotify",
         "LocateHandleBuffer", "LocateProtocol", "GetVariable"}
UNSPIED_SERVICES = {"HandleProtocol", "SetMem", "CopyMem", "RaiseTPL", "RestoreTPL", "SignalEvent", "CheckEvent",
                    "LocateHandle", "InstallProtocolInterface", "UninstallProtocolInterface",
                    "ReinstallProtocolInterface", "SetVariable"}
HARDWARE = {"port-read", "port-write", "mmio-read", "mmio-write"}


@dataclass
class Intended:
    what: str
    side: str                 # the world whose records it drops
    matches: Callable         # Record -> bool
    why: str
    scenarios: tuple


CONSOLE_UNWATCHED = ("EcPlatform.EcdtAtEntry", "EcPlatform.EcdtAfterEntry", "EcPlatform.EcdtSecondInstance",
                     "EcPlatform.Setup_A1B0PollNeverClears",
                     "EcPlatform.Setup_A2B2PollThrice", "EcPlatform.Setup_VariableMissing",
                     "EcPlatform.Setup_VariableTooLarge", "EcPlatform.KbcCommandByte")
HOTKEY_WATCHING = ("EcPlatform.HotkeyArmedLate", "EcPlatform.HotkeyArmedAtOnce", "EcPlatform.HotkeyFirstOfTwo",
                   "EcPlatform.HotkeySearch_CountWithoutArray")
EC_SCENARIOS = CONSOLE_UNWATCHED + HOTKEY_WATCHING
# Each BootHealth scenario but the absent EC one searches for devices and pauses.
BOOT_HEALTH_SEARCHING = ("BootHealth.Codes_NothingFound", "BootHealth.Codes_BothFound", "BootHealth.PauseAndResume")
BOOT_HEALTH_SCENARIOS = BOOT_HEALTH_SEARCHING + ("BootHealth.AbsentEcDeadTimer",)

TABLE = [
    Intended("boot services the spy does not wrap (HandleProtocol, SetMem, RaiseTPL, ...)", SIMULATOR,
             lambda r: r.kind == "call" and r.member in UNSPIED_SERVICES,
             "the harness's spy replaces only the nine members it reports; the simulator traces every call",
             EC_SCENARIOS + BOOT_HEALTH_SEARCHING),
    Intended("port and MMIO accesses", SIMULATOR, lambda r: r.kind in HARDWARE,
             "QEMU traces only port writes, unattributed, and no MMIO below the fake PCH; this check compares "
             "calls, the accesses are judged by the OVMF checks of each scenario",
             EC_SCENARIOS + BOOT_HEALTH_SCENARIOS),
    Intended("notifications delivered into the image", SIMULATOR, lambda r: r.kind in ("notify", "key-notify"),
             "the spy reports the events an image creates and arms, not the firmware's calls of their functions",
             ("EcPlatform.EcdtAfterEntry", "EcPlatform.EcdtSecondInstance") + HOTKEY_WATCHING
             + BOOT_HEALTH_SEARCHING),
    Intended("RegisterKeyNotify on OVMF's console keyboard", SIMULATOR,
             lambda r: r.member == "TextInputEx.RegisterKeyNotify" and r.args.get("keyboard") == "firmware 1",
             "without watch-keyboards the harness does not wrap the firmware's keyboard, so OVMF reports "
             "no registration on it", CONSOLE_UNWATCHED),
]


def stale(scenario, dropped):
    """The entries of scenario that dropped nothing (dropped: entry index -> count)."""
    return [e for i, e in enumerate(TABLE) if scenario in e.scenarios and not dropped.get(i)]
