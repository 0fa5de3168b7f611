"""The intended differences between the two worlds: records one world shows
and the other cannot, each with its reason and the scenarios it concerns.
The normalisation drops a record only through an entry here; an entry that
drops nothing in one of its scenarios fails that scenario's test, so the
table cannot outlive what it excuses."""
from dataclasses import dataclass
from typing import Callable

from integration.facts import PM_TIMER_PORT

SIMULATOR, OVMF = "simulator", "ovmf"

# Boot and runtime services the harness's spy does not wrap (it wraps the
# members records.py maps from its kinds).
UNSPIED_SERVICES = {"SetMem", "CopyMem", "RaiseTPL", "RestoreTPL", "SignalEvent", "CheckEvent",
                    "LocateHandle", "UninstallProtocolInterface", "ReinstallProtocolInterface", "SetVariable"}


@dataclass
class Intended:
    what: str
    side: str                 # the world whose records it drops
    matches: Callable         # Record -> bool
    why: str
    scenarios: tuple          # the project's scenarios it concerns: in each it must drop something
    when: Callable = lambda description: True  # whether it concerns a scenario file of a user's


CONSOLE_UNWATCHED = ("EcPlatform.EcdtAtEntry", "EcPlatform.EcdtAfterEntry", "EcPlatform.EcdtSecondInstance",
                     "EcPlatform.Setup_A1B0PollNeverClears",
                     "EcPlatform.Setup_A2B2PollThrice", "EcPlatform.Setup_VariableMissing",
                     "EcPlatform.Setup_VariableTooLarge", "EcPlatform.KbcCommandByte")
HOTKEY_WATCHING = ("EcPlatform.HotkeyArmedLate", "EcPlatform.HotkeyArmedAtOnce", "EcPlatform.HotkeyFirstOfTwo",
                   "EcPlatform.HotkeySearch_CountWithoutArray", "EcPlatform.HotkeySearch_NothingWritten")
# The fake PCH's ECDT scenarios: the EC driver on an LP PCH of preset registers.
FAKE_PCH_EC = ("FakePch.EcdtGpe_Dw1", "FakePch.EcdtGpe_Dw0WinsOverDw1")
CONSOLE_UNWATCHED += FAKE_PCH_EC
EC_SCENARIOS = CONSOLE_UNWATCHED + HOTKEY_WATCHING
# Each BootHealth scenario with a ready EC searches for devices and pauses.
BOOT_HEALTH_SEARCHING = ("BootHealth.Codes_NothingFound", "BootHealth.Codes_BothFound", "BootHealth.PauseAndResume")
BOOT_HEALTH_SCENARIOS = BOOT_HEALTH_SEARCHING + (
    "BootHealth.AbsentEcDeadTimer", "BootHealth.ReportAccessCounts", "FakePch.GuardRestoresSmiSources",
    "FakePch.GuardUndoesChangesDuringReport")
# The boots that trace port reads, where the reads say something of their
# own: one report to a ready EC, the bounded waits on an absent one, the
# 8042 status the EC driver waits on (OVMF's PS/2 keyboard driver, which
# polls the same status from its timer, stopped first by no-ps2-keyboard).
# Elsewhere they repeat these at a cost of a million trace lines.
READS_TRACED = ("BootHealth.ReportAccessCounts", "BootHealth.AbsentEcDeadTimer", "EcPlatform.KbcCommandByte")
# The EC driver reads the PCH's device ID from MMIO, except where the 8042 alone is the subject.
READING_PCH = tuple(n for n in EC_SCENARIOS if n != "EcPlatform.KbcCommandByte") + BOOT_HEALTH_SCENARIOS


# BootHealthDxe calls nothing the spy does not wrap, nor EcPlatformDxe when only its 8042 byte is asked for.
UNSPIED_CALLERS = tuple(s for s in EC_SCENARIOS if s != "EcPlatform.KbcCommandByte")


def _traces_reads(description):
    return "trace-reads" in description.machine_words


TABLE = [
    Intended("boot services the spy does not wrap (SetMem, RaiseTPL, ...)", SIMULATOR,
             lambda r: r.kind == "call" and r.member in UNSPIED_SERVICES,
             "the harness's spy replaces only the members it reports; the simulator traces every call",
             UNSPIED_CALLERS),
    Intended("MMIO accesses", SIMULATOR, lambda r: r.kind in ("mmio-read", "mmio-write"),
             "on q35 nothing decodes the PCH's addresses and the fake PCH's registers are memory-backed: QEMU "
             "traces neither; the OVMF checks judge them by the fake PCH's final bytes", READING_PCH),
    Intended("port reads of a boot that does not trace them", SIMULATOR, lambda r: r.kind == "port-read",
             "tracing QEMU's port reads costs about a million trace lines a boot: only the boots where the reads "
             "say something of their own trace them (trace-reads)",
             tuple(n for n in EC_SCENARIOS + BOOT_HEALTH_SCENARIOS if n not in READS_TRACED),
             lambda d: not _traces_reads(d)),
    Intended("reads of the PM timer", OVMF, lambda r: r.kind == "port-read" and r.args.get("port") == PM_TIMER_PORT,
             "run_script does not trace PM timer reads (a dead EC's waits make a million a second); the waits they "
             "pace show in the mailbox reads", ("BootHealth.AbsentEcDeadTimer",),
             _traces_reads),
    *[Intended("deliveries and ports where the check timer preempts the pause", side,
               lambda r: r.kind in ("notify", "port-read", "port-write"),
               "OVMF fires the check timer on its 10 ms tick, a point of real time, the simulator at a hardware "
               "access: inside the pause's notification the two interleave its report differently; the calls "
               "still compare", ("BootHealth.PauseAndResume",), lambda d: False) for side in (OVMF, SIMULATOR)],
    Intended("RegisterKeyNotify on OVMF's console keyboard", SIMULATOR,
             lambda r: r.member == "TextInputEx.RegisterKeyNotify" and r.args.get("keyboard") == "firmware 1",
             "without watch-keyboards the harness does not wrap the firmware's keyboard, so OVMF reports "
             "no registration on it", CONSOLE_UNWATCHED, lambda d: "watch-keyboards" not in d.words),
]

PROJECT_SCENARIOS = frozenset(n for e in TABLE for n in e.scenarios)


def concerns(entry, description):
    """Whether entry drops records of the scenario: by name for the project's,
    by its condition for a user's file."""
    if description.name in PROJECT_SCENARIOS:
        return description.name in entry.scenarios
    return entry.when(description)


def stale(scenario, dropped):
    """The entries of one of the project's scenarios that dropped nothing in it
    (dropped: entry index -> count)."""
    return [e for i, e in enumerate(TABLE) if scenario in e.scenarios and not dropped.get(i)]
