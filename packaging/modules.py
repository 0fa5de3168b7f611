"""Our FFS files: each driver's file name GUID and dependency expression,
and why the expression names what it names.

A DXE driver's depex holds it back until the architectural protocols behind
the services its entry needs are installed, and names nothing whose absence
the driver already handles: the platform protocols, the ACPI support
service, the keyboards and SMM Control2 may come before or after it.
"""
from dataclasses import dataclass
import uuid

import depex


@dataclass(frozen=True)
class Module:
    name: str
    guid: uuid.UUID
    depex: str     # the text form of depex.py
    reason: str


# Protocols that our depex texts name beyond the architectural ones.
NAMES = {
    "AcpiSupport": uuid.UUID("DBFF9D55-89B7-46DA-BDDF-677D3DC0241D"),
}

MODULES = {m.name: m for m in [
    Module("EcPlatformDxe", uuid.UUID("6A7E9C52-0E43-4C1B-9F3D-2B8E51C704A1"), "PUSH VariableArch END",
           "its entry reads the Setup variable with GetVariable, which needs the variable service; "
           "every other service it calls at entry is the core's own"),
    Module("BootHealthDxe", uuid.UUID("3F1D6B85-7C2A-4E90-A46B-950CD218E73C"), "PUSH TimerArch END",
           "its entry arms the five-second check timer, which counts only once the timer service "
           "ticks; the mailbox is paced by the ACPI PM timer, which is hardware"),
    Module("StandInDxe", uuid.UUID("C2F6B0A7-5D39-4E1E-8B54-1A7D3F92E6B8"), "TRUE END",
           "the stand-in for the notebook's other modules: scheduled in the dispatcher's first pass, "
           "ahead of every driver that waits for an architectural protocol, as both of ours do; "
           "it writes the Setup variable once the variable write service is installed"),
]}

# A variant of EcPlatformDxe that waits for the ACPI support service too:
# it shows that the DXE core evaluates the expressions our tool writes.
ACPI_LATE_VARIANT = Module(
    "EcPlatformDxe", MODULES["EcPlatformDxe"].guid, "PUSH VariableArch PUSH AcpiSupport AND END",
    "test variant: held back until the stand-in installs the ACPI support service")


def names():
    """Every name a depex text or a report may use: protocols and our files."""
    return {**NAMES, **{m.name: m.guid for m in MODULES.values()}}


def depex_body(module):
    return depex.encode(module.depex, names())
