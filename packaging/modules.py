"""Our FFS files: each driver's file name GUID and dependency expression,
why the expression names what it names, and what each driver asks of the
platform around it (the protocols it uses or only watches for, the Setup
variable), which the release's manifest passes on to an integrator.

A DXE driver's depex holds it back until the architectural protocols behind
the services its entry needs are installed, and names nothing whose absence
the driver already handles: the platform protocols, the ACPI support
service, the keyboards and SMM Control2 may come before or after it.
"""
from dataclasses import dataclass
import uuid

from . import depex


@dataclass(frozen=True)
class Protocol:
    name: str
    guid: uuid.UUID
    use: str
    watched: bool = False   # found later through an installation notification


@dataclass(frozen=True)
class Module:
    name: str
    guid: uuid.UUID
    depex: str     # the text form of depex.py
    reason: str
    protocols: tuple = ()


PLATFORM_DATA = Protocol(
    "PlatformDataProtocol", uuid.UUID("AC570887-109A-4A8A-9B37-8561ABB05FE8"),
    "located once at the entry; GetPlatformDataArea gives the area the Setup options and controller flags go to")
PLATFORM_CONTROL = Protocol(
    "PlatformControlProtocol", uuid.UUID("BC55D680-DF97-4698-8F88-979606D8F109"),
    "located once at the entry; takes the two Setup options, Prepare and PollPending, gives the three flags")
ACPI_SUPPORT = Protocol(
    "EFI_ACPI_SUPPORT_PROTOCOL", uuid.UUID("DBFF9D55-89B7-46DA-BDDF-677D3DC0241D"),
    "SetAcpiTable takes the ECDT: at the entry if installed, else at its installation", watched=True)
SIMPLE_POINTER = Protocol(
    "EFI_SIMPLE_POINTER_PROTOCOL", uuid.UUID("31878C87-0B75-11D5-9A4F-0090273FC14D"),
    "the hotkey's handle search goes by it")
SIMPLE_TEXT_INPUT_EX = Protocol(
    "EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL", uuid.UUID("DD9E7534-7762-4698-8C14-F58517A625AA"),
    "RegisterKeyNotify arms the hotkey (scan code 0x23) on the first handle that also has a simple pointer; "
    "until one does, each installation retries", watched=True)
SMM_CONTROL2 = Protocol(
    "EFI_SMM_CONTROL2_PROTOCOL", uuid.UUID("843DC720-AB1E-42CB-9357-8A0078F3561B"),
    "located at each hotkey press; Trigger raises software SMI 0xA5 with data byte 1")
GRAPHICS_OUTPUT = Protocol(
    "EFI_GRAPHICS_OUTPUT_PROTOCOL", uuid.UUID("9042A9DE-23DC-4A38-96FB-7ADED080516A"),
    "searched at each check: a handle with it and a device path is a display")
BLOCK_IO = Protocol(
    "EFI_BLOCK_IO_PROTOCOL", uuid.UUID("964E5B21-6459-11D2-8E39-00A0C969723B"),
    "searched at each check: one whose device path's first PCI node is 00:17.0 (SATA) or 00:1E.4 (eMMC) is storage")
DEVICE_PATH = Protocol(
    "EFI_DEVICE_PATH_PROTOCOL", uuid.UUID("09576E91-6D3F-11D2-8E39-00A0C969723B"),
    "asked of each display and block-I/O handle found")
PAUSE_SIGNAL = Protocol(
    "BootCheckPauseSignal", uuid.UUID("073E7E01-2611-4E85-B896-A3B6767CBA00"),
    "never located: its first installation pauses the five-second check and reports code 0", watched=True)
RESUME_SIGNAL = Protocol(
    "BootCheckResumeSignal", uuid.UUID("B9B038B0-E2B6-4AAB-9435-4165ECFED032"),
    "never located: each installation after a pause arms a new five-second check", watched=True)

# Protocols that our depex texts name beyond the architectural ones.
NAMES = {
    "AcpiSupport": ACPI_SUPPORT.guid,
}

MODULES = {m.name: m for m in [
    Module("EcPlatformDxe", uuid.UUID("6A7E9C52-0E43-4C1B-9F3D-2B8E51C704A1"), "PUSH VariableArch END",
           "its entry reads the Setup variable with GetVariable, which needs the variable service; "
           "every other service it calls at entry is the core's own",
           (PLATFORM_DATA, PLATFORM_CONTROL, ACPI_SUPPORT, SIMPLE_POINTER, SIMPLE_TEXT_INPUT_EX, SMM_CONTROL2)),
    Module("BootHealthDxe", uuid.UUID("3F1D6B85-7C2A-4E90-A46B-950CD218E73C"), "PUSH TimerArch END",
           "its entry arms the five-second check timer, which counts only once the timer service "
           "ticks; the mailbox is paced by the ACPI PM timer, which is hardware",
           (GRAPHICS_OUTPUT, BLOCK_IO, DEVICE_PATH, PAUSE_SIGNAL, RESUME_SIGNAL)),
    Module("StandInDxe", uuid.UUID("C2F6B0A7-5D39-4E1E-8B54-1A7D3F92E6B8"), "TRUE END",
           "the stand-in for the notebook's other modules: scheduled in the dispatcher's first pass, "
           "ahead of every driver that waits for an architectural protocol, as both of ours do; "
           "it writes the Setup variable once the variable write service is installed"),
]}
RELEASED = ("EcPlatformDxe", "BootHealthDxe")   # the stand-in is the tests' own

# A variant of EcPlatformDxe that waits for the ACPI support service too:
# it shows that the DXE core evaluates the expressions our tool writes.
ACPI_LATE_VARIANT = Module(
    "EcPlatformDxe", MODULES["EcPlatformDxe"].guid, "PUSH VariableArch PUSH AcpiSupport AND END",
    "test variant: held back until the stand-in installs the ACPI support service")

ACPI_TABLE_PROTOCOL = uuid.UUID("FFE06BDD-6107-46A6-7BB2-5A9C7EC5275C")

# What the platform firmware must provide around the two drivers.
PLATFORM_PROVIDES = [
    f"the Framework ACPI support protocol ({ACPI_SUPPORT.guid}), or a bridge from it to the ACPI table "
    f"protocol ({ACPI_TABLE_PROTOCOL}): EcPlatformDxe submits its ECDT through SetAcpiTable",
    f"PlatformDataProtocol ({PLATFORM_DATA.guid}) and PlatformControlProtocol ({PLATFORM_CONTROL.guid}), "
    "installed by drivers that are dispatched before EcPlatformDxe (its depex does not wait for them: it "
    "locates them once, at its entry)",
    f"EFI_SMM_CONTROL2_PROTOCOL ({SMM_CONTROL2.guid}) and an SMI handler for software SMI command 0xA5 "
    "(data byte 1): the hotkey raises it",
    f"the boot-check pause and resume signals: a module that installs BootCheckPauseSignal ({PAUSE_SIGNAL.guid}) "
    f"to pause BootHealthDxe's five-second check, and BootCheckResumeSignal ({RESUME_SIGNAL.guid}) to resume it",
    "the variable architectural protocol (EcPlatformDxe's depex) and the timer architectural protocol "
    "(BootHealthDxe's depex)",
]

SETUP_VARIABLE = {
    "name": "Setup",
    "vendor_guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9",
    "read_by": "EcPlatformDxe, once at its entry, with GetVariable",
    "read_size": 3370,
    "bytes": {
        "48": "OptionA: passed to PlatformControlProtocol's SetOptionA as read; 1 clears bit 0 of platform "
              "data area byte 0x8A, any other value sets it",
        "49": "OptionB: passed to SetOptionB as read; 0 clears bit 0 of platform data area byte 0xB7, any "
              "other value sets it",
    },
    "when_unreadable": "a variable that is missing, larger than 3370 bytes or shorter than 50 bytes gives "
                       "both options as 0",
}


def names():
    """Every name a depex text or a report may use: protocols and our files."""
    return {**NAMES, **{m.name: m.guid for m in MODULES.values()}}


def depex_body(module):
    return depex.encode(module.depex, names())
