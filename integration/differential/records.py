"""One record type for what a driver image did, read from both worlds: the
typed reports of an OVMF boot (the harness's spy and its doubles) and the
simulator's trace as JSON lines (bench/run_script).

KINDS below maps each member to the OVMF report kind that shows it, the
report's fields that the record carries under the simulator's names, and how
the simulator's JSON gives them. A field that only one world can show (the
spy's size-out of GetVariable, the function of CreateEvent) is in no record.
"""
from dataclasses import dataclass, field
from typing import Callable, Optional

NULL_ARGUMENT = (1 << 64) - 1  # the simulator's "no pointer given"
NO_BYTE = 0x100  # the SMM double's "no pointer given"

# The simulator's GUIDs by the names the harness prints.
GUID_NAMES = {
    "AC570887-109A-4A8A-9B37-8561ABB05FE8": "PlatformData",
    "BC55D680-DF97-4698-8F88-979606D8F109": "PlatformControl",
    "DBFF9D55-89B7-46DA-BDDF-677D3DC0241D": "AcpiSupport",
    "31878C87-0B75-11D5-9A4F-0090273FC14D": "SimplePointer",
    "DD9E7534-7762-4698-8C14-F58517A625AA": "SimpleTextInputEx",
    "843DC720-AB1E-42CB-9357-8A0078F3561B": "SmmControl2",
    "073E7E01-2611-4E85-B896-A3B6767CBA00": "BootCheckPauseSignal",
    "B9B038B0-E2B6-4AAB-9435-4165ECFED032": "BootCheckResumeSignal",
    "9042A9DE-23DC-4A38-96FB-7ADED080516A": "GraphicsOutput",
    "964E5B21-6459-11D2-8E39-00A0C969723B": "BlockIo",
    "09576E91-6D3F-11D2-8E39-00A0C969723B": "DevicePath",
    "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9": "SetupVariable",
}


@dataclass
class Record:
    kind: str                 # "call", or the simulator's kind for what OVMF has no record of
    member: str               # service or protocol member, as the simulator names it
    image: str                # the caller; "" for the firmware's own
    guid: Optional[str] = None
    args: dict = field(default_factory=dict)
    status: Optional[int] = None  # None where the member's report carries none
    tpl: Optional[int] = None     # None where the member's report carries none
    raw: str = ""             # the line or JSON it came from, for the report of a difference

    def key(self):
        """What the comparison compares."""
        return (self.kind, self.member, self.image, self.guid, tuple(sorted(self.args.items())), self.status,
                self.tpl)

    def __str__(self):
        args = " ".join(f"{k}={v}" for k, v in self.args.items())
        parts = [self.member, self.guid or "", args, "" if self.status is None else f"status={self.status:#x}",
                 "" if self.tpl is None else f"tpl={self.tpl}", f"from {self.image}"]
        return " ".join(p for p in parts if p)


def _null(value):
    return None if value in (NULL_ARGUMENT, NO_BYTE) else value


def _arg(j, i, default=0):
    args = j.get("args", [])
    return args[i] if i < len(args) else default


@dataclass
class Kind:
    member: str
    ovmf: str                     # the OVMF report kind
    fields: dict                  # the record's field -> the report's field
    simulator: Callable           # JSON object -> the fields dict
    where: dict = field(default_factory=dict)  # the report's fields that select this member
    status: bool = True           # the OVMF report carries the status
    tpl: bool = True              # the OVMF report carries the TPL
    guid: bool = False            # the OVMF report names the GUID


def _flag(x):
    return Kind(f"PlatformControl.GetFlag{x}", "PlatformControl.GetFlag", {"returns": "returns"},
                lambda j: {"returns": j.get("result", 0)}, where={"flag": x}, status=False, tpl=False)


def _option(x):
    return Kind(f"PlatformControl.SetOption{x}", f"PlatformControl.SetOption{x}", {"option": "option"},
                lambda j: {"option": _arg(j, 0)}, status=False, tpl=False)


# The table an ACPI support double kept from a SetAcpiTable, in hex: the
# simulator's call carries it as its text, the harness reports it in records
# of sixteen bytes after the call's, offset by offset.
TABLE_FIELD = "table"
TABLE_BYTES = "acpi-table"


KINDS = [
    Kind("AllocatePool", "AllocatePool", {"type": "type", "size": "size", "pool": "pool"},
         lambda j: {"type": _arg(j, 0), "size": _arg(j, 1), "pool": j.get("result", 0)}),
    Kind("FreePool", "FreePool", {"pool": "pool"}, lambda j: {"pool": _arg(j, 0)}),
    Kind("CreateEvent", "CreateEvent", {"event": "event", "type": "type", "notify_tpl": "notify-tpl"},
         lambda j: {"event": j.get("event", 0), "type": _arg(j, 0), "notify_tpl": _arg(j, 1)}),
    Kind("SetTimer", "SetTimer", {"event": "event", "type": "type", "trigger": "trigger"},
         lambda j: {"event": j.get("event", 0), "type": _arg(j, 0), "trigger": _arg(j, 1)}),
    Kind("CloseEvent", "CloseEvent", {"event": "event"}, lambda j: {"event": j.get("event", 0)}),
    Kind("RegisterProtocolNotify", "RegisterProtocolNotify", {"event": "event"},
         lambda j: {"event": j.get("event", 0)}, guid=True),
    # A search that wrote nothing carries no count on either side.
    Kind("LocateHandleBuffer", "LocateHandleBuffer", {"type": "type", "count": "count", "pool": "pool"},
         lambda j: {"type": _arg(j, 0), "count": j.get("result"), "pool": _arg(j, 1)}, guid=True),
    # The handle differs from boot to boot: the spy names none.
    Kind("HandleProtocol", "HandleProtocol", {}, lambda j: {}, guid=True),
    Kind("LocateProtocol", "LocateProtocol", {"registration": "registration"},
         lambda j: {"registration": _arg(j, 0)}, guid=True),
    Kind("GetVariable", "GetVariable", {"name": "name", "attributes": "attributes", "size_in": "size-in"},
         lambda j: {"name": j.get("text", ""), "attributes": "null" if _arg(j, 0) == 0 else "given",
                    "size_in": _arg(j, 1)}, guid=True),
    Kind("PlatformControl.Prepare", "PlatformControl.Prepare", {}, lambda j: {}, status=False, tpl=False),
    Kind("PlatformControl.PollPending", "PlatformControl.PollPending", {"writes": "writes"},
         lambda j: {"writes": _arg(j, 1)}, status=False, tpl=False),
    *[_flag(x) for x in "ABC"],
    *[_option(x) for x in "AB"],
    Kind("PlatformData.GetPlatformDataArea", "PlatformData.GetPlatformDataArea", {}, lambda j: {},
         status=False, tpl=False),
    # A null handle pointer shows as handle-in 0 in OVMF.
    Kind("AcpiSupport.SetAcpiTable", "acpi.SetAcpiTable",
         {"checksum": "checksum-flag", "version": "version", "handle_in": "handle-in"},
         lambda j: {"checksum": _arg(j, 1), "version": _arg(j, 2), "handle_in": _null(_arg(j, 3)) or 0,
                    **({TABLE_FIELD: j["text"]} if j.get("text") else {})}),
    Kind("SmmControl2.Trigger", "smm.Trigger",
         {"command": "command", "data": "data", "periodic": "periodic", "interval": "interval"},
         lambda j: {"command": _null(_arg(j, 0)), "data": _null(_arg(j, 1)), "periodic": _arg(j, 2),
                    "interval": _arg(j, 3)}, status=False),
    Kind("TextInputEx.RegisterKeyNotify", "key.RegisterKeyNotify",
         {"keyboard": "keyboard", "scan": "scan", "unicode": "unicode", "shift": "shift", "toggle": "toggle"},
         lambda j: {"keyboard": j.get("text", ""), "scan": _arg(j, 0), "unicode": _arg(j, 1), "shift": _arg(j, 2),
                    "toggle": _arg(j, 3)}),
    Kind("TextInputEx.UnregisterKeyNotify", "key.UnregisterKeyNotify", {"keyboard": "keyboard"},
         lambda j: {"keyboard": j.get("text", "")}),
]

BY_MEMBER = {k.member: k for k in KINDS}
BY_REPORT = {}
for _k in KINDS:
    BY_REPORT.setdefault(_k.ovmf, []).append(_k)


def _ovmf_field(report, name):
    if name == "keyboard":  # the simulator names a keyboard "firmware 1"
        return f"{report['keyboard']} {report['number']}"
    if name == "count" and not report["written"]:
        return None  # the firmware wrote no count
    return report[name]


def from_ovmf_report(report, driver):
    """The record of one OVMF report, or None for a report of no
    driver-visible call. The doubles' reports name no caller: on the harness
    path only the driver under test calls them, so they are the driver's."""
    kind = next((k for k in BY_REPORT.get(report.kind, []) if report.is_(report.kind, **k.where)), None)
    if kind is None:
        return None
    args = {name: _ovmf_field(report, source) for name, source in kind.fields.items()}
    for name in ("pool", "event"):
        if args.get(name):
            args[name] = f"{name}#{args[name]}"  # an identity; the normalisation names it
    caller = report.get("caller")
    image = report.image if caller is not None else driver
    return Record("call", kind.member, image, report["guid"] if kind.guid else None, args,
                  report["status"] if kind.status else None, report["tpl"] if kind.tpl else None, str(report))


def fold_table_bytes(report, records):
    """Whether report holds table bytes the double kept; if so they go to the
    latest SetAcpiTable record, in order of their offsets."""
    if not report.is_(TABLE_BYTES):
        return False
    call = next((r for r in reversed(records) if r.member == "AcpiSupport.SetAcpiTable"), None)
    if call is not None:
        held = call.args.get(TABLE_FIELD, "")
        # A record out of order would shift every byte after it: it is marked instead.
        if report["offset"] * 2 == len(held):
            call.args[TABLE_FIELD] = held + report["bytes"]
        else:
            call.args[TABLE_FIELD] = f"{held} (bytes at {report['offset']:x} out of order)"
    return True


def from_simulator_object(j):
    """The record of one JSON object of the simulator's trace. A member KINDS
    declares gets its fields; any other keeps the simulator's kind and name,
    so that the normalisation must name it to drop it."""
    kind = BY_MEMBER.get(j.get("service")) if j.get("kind") == "call" else None
    guid = j.get("guid")
    guid = GUID_NAMES.get(guid, "other") if guid else None
    if kind is None:
        member = j.get("service") or j.get("kind")
        return Record(j["kind"], member, j.get("image", ""), guid, {}, j.get("status"), j.get("tpl"),
                      j.get("line", ""))
    args = kind.simulator(j)
    for name in ("pool", "event"):
        if name in args and args[name]:
            args[name] = f"{name}@{args[name]:#x}"  # an identity; the normalisation names it
    return Record("call", kind.member, j.get("image", ""), guid if kind.guid else None,
                  args, j.get("status") if kind.status else None, j.get("tpl") if kind.tpl else None,
                  j.get("line", ""))
