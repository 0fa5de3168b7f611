"""One record type for what a driver image did, read from both worlds: the
report lines of an OVMF boot (the harness's spy and its doubles) and the
simulator's trace as JSON lines (bench/run_script).

KINDS below is the one declaration of the record kinds: for each member, the
fields a record carries, how the OVMF line shows them and how the simulator's
JSON does. A field that only one world can show (the spy's size-out of
GetVariable, the function of CreateEvent) is in no record.
"""
import json
import re
from dataclasses import dataclass, field
from typing import Callable, Optional

from integration.ovmf.timeline import Line

NULL_ARGUMENT = (1 << 64) - 1  # the simulator's "no pointer given"
NO_BYTE = 0x100  # the SMM double's "no pointer given"
NOT_WRITTEN = "none"  # an output the firmware did not write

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


def _int(text):
    return None if text == NOT_WRITTEN else int(text, 0)


def _null(value):
    return None if value in (NULL_ARGUMENT, NO_BYTE) else value


def _arg(j, i, default=0):
    args = j.get("args", [])
    return args[i] if i < len(args) else default


@dataclass
class Kind:
    member: str
    ovmf: str                     # regex of the OVMF line; groups named as fields (and status, tpl, guid, image)
    simulator: Callable           # JSON object -> the fields dict
    status: bool = True           # the OVMF report carries the status
    tpl: bool = True              # the OVMF report carries the TPL
    fields: tuple = ()            # filled from the regex's groups
    pattern: re.Pattern = None


BS = r" from (?P<image>\w+)\+\S+ tpl (?P<tpl>\d+)$"
STATUS = r"status (?P<status>0x[0-9a-fA-F]+)"

KINDS = [
    Kind("AllocatePool", rf"^bs AllocatePool type (?P<type>\d+) size (?P<size>\d+) pool#(?P<pool>\d+) {STATUS}{BS}",
         lambda j: {"type": _arg(j, 0), "size": _arg(j, 1), "pool": j.get("result", 0)}),
    Kind("FreePool", rf"^bs FreePool pool#(?P<pool>\d+) {STATUS}{BS}", lambda j: {"pool": _arg(j, 0)}),
    Kind("CreateEvent",
         rf"^bs CreateEvent event#(?P<event>\d+) type (?P<type>0x[0-9a-fA-F]+) notify-tpl (?P<notify_tpl>\d+) "
         rf".*{STATUS}{BS}",
         lambda j: {"event": j.get("event", 0), "type": _arg(j, 0), "notify_tpl": _arg(j, 1)}),
    Kind("SetTimer", rf"^bs SetTimer event#(?P<event>\d+) type (?P<type>\d+) trigger (?P<trigger>\d+) {STATUS}{BS}",
         lambda j: {"event": j.get("event", 0), "type": _arg(j, 0), "trigger": _arg(j, 1)}),
    Kind("CloseEvent", rf"^bs CloseEvent event#(?P<event>\d+) {STATUS}{BS}", lambda j: {"event": j.get("event", 0)}),
    Kind("RegisterProtocolNotify", rf"^bs RegisterProtocolNotify (?P<guid>\w+) event#(?P<event>\d+) {STATUS}{BS}",
         lambda j: {"event": j.get("event", 0)}),
    Kind("LocateHandleBuffer",
         rf"^bs LocateHandleBuffer type (?P<type>\d+) (?P<guid>\w+) key \S+ count (?P<count>\d+|none) "
         rf"pool#(?P<pool>\d+) {STATUS}{BS}",
         # A search that wrote nothing carries no count on either side.
         lambda j: {"type": _arg(j, 0), "count": j.get("result"), "pool": _arg(j, 1)}),
    # The handle differs from boot to boot: the spy names none.
    Kind("HandleProtocol", rf"^bs HandleProtocol (?P<guid>\w+) {STATUS}{BS}", lambda j: {}),
    Kind("LocateProtocol",
         rf"^bs LocateProtocol (?P<guid>\w+) registration (?P<registration>0x[0-9a-fA-F]+) {STATUS}{BS}",
         lambda j: {"registration": _arg(j, 0)}),
    Kind("GetVariable",
         rf"^bs GetVariable (?P<name>\S+) (?P<guid>\w+) attributes (?P<attributes>null|given) size-in (?P<size_in>\d+) "
         rf"size-out \d+ {STATUS}{BS}",
         lambda j: {"name": j.get("text", ""), "attributes": "null" if _arg(j, 0) == 0 else "given",
                    "size_in": _arg(j, 1)}),
    Kind("PlatformControl.Prepare", r"^call PlatformControl\.Prepare$", lambda j: {}, status=False, tpl=False),
    Kind("PlatformControl.PollPending", r"^call PlatformControl\.PollPending writes (?P<writes>0x[0-9a-fA-F]+)$",
         lambda j: {"writes": _arg(j, 1)}, status=False, tpl=False),
    *[Kind(f"PlatformControl.GetFlag{x}", rf"^call PlatformControl\.GetFlag{x} returns (?P<returns>0x[0-9a-fA-F]+)$",
           lambda j: {"returns": j.get("result", 0)}, status=False, tpl=False) for x in "ABC"],
    *[Kind(f"PlatformControl.SetOption{x}", rf"^call PlatformControl\.SetOption{x} (?P<option>0x[0-9a-fA-F]+)$",
           lambda j: {"option": _arg(j, 0)}, status=False, tpl=False) for x in "AB"],
    Kind("PlatformData.GetPlatformDataArea", r"^call PlatformData\.GetPlatformDataArea$", lambda j: {},
         status=False, tpl=False),
    # A null handle pointer shows as handle-in 0 in OVMF.
    Kind("AcpiSupport.SetAcpiTable",
         rf"^acpi SetAcpiTable instance \d+ buffer-checksum \S+ checksum-flag (?P<checksum>\d+) version "
         rf"(?P<version>0x[0-9a-fA-F]+) handle-in (?P<handle_in>0x[0-9a-fA-F]+) .* tpl (?P<tpl>\d+) {STATUS}$",
         lambda j: {"checksum": _arg(j, 1), "version": _arg(j, 2), "handle_in": _null(_arg(j, 3)) or 0}),
    Kind("SmmControl2.Trigger",
         r"^smm Trigger command (?P<command>0x[0-9a-fA-F]+) data (?P<data>0x[0-9a-fA-F]+) periodic (?P<periodic>\d+) "
         r"interval (?P<interval>\d+) this \S+ tpl (?P<tpl>\d+)$",
         lambda j: {"command": _null(_arg(j, 0)), "data": _null(_arg(j, 1)), "periodic": _arg(j, 2),
                    "interval": _arg(j, 3)}, status=False),
    Kind("TextInputEx.RegisterKeyNotify",
         rf"^key RegisterKeyNotify on (?P<keyboard>\w+ \d+) scan (?P<scan>0x[0-9a-fA-F]+) unicode "
         rf"(?P<unicode>0x[0-9a-fA-F]+) shift (?P<shift>0x[0-9a-fA-F]+) toggle (?P<toggle>0x[0-9a-fA-F]+) "
         rf"function \S+ {STATUS} tpl (?P<tpl>\d+)$",
         lambda j: {"keyboard": j.get("text", ""), "scan": _arg(j, 0), "unicode": _arg(j, 1), "shift": _arg(j, 2),
                    "toggle": _arg(j, 3)}),
    Kind("TextInputEx.UnregisterKeyNotify",
         rf"^key UnregisterKeyNotify on (?P<keyboard>\w+ \d+) handle \S+ {STATUS} tpl (?P<tpl>\d+)$",
         lambda j: {"keyboard": j.get("text", "")}),
]

_COMMON = {"image", "status", "tpl", "guid"}
for _k in KINDS:
    _k.pattern = re.compile(_k.ovmf)
    _k.fields = tuple(g for g in _k.pattern.groupindex if g not in _COMMON)
BY_MEMBER = {k.member: k for k in KINDS}
TEXT_FIELDS = {"name", "keyboard", "attributes"}


def from_ovmf_line(text, driver):
    """The record of one report line, or None for a line of no driver-visible
    call. The doubles' lines name no caller: on the harness path only the
    driver under test calls them, so they are the driver's."""
    for kind in KINDS:
        m = kind.pattern.match(text)
        if not m:
            continue
        g = m.groupdict()
        args = {name: (g[name] if name in TEXT_FIELDS else _int(g[name])) for name in kind.fields}
        for name in ("pool", "event"):
            if args.get(name):
                args[name] = f"{name}#{args[name]}"  # an identity; the normalisation names it
        return Record("call", kind.member, g.get("image") or driver, g.get("guid"), args,
                      _int(g["status"]) if kind.status else None, int(g["tpl"]) if kind.tpl else None, text)
    return None


def from_ovmf(timeline, driver):
    """Every driver-visible record of a boot's timeline, in order."""
    records = []
    for item in timeline.items:
        if isinstance(item, Line):
            record = from_ovmf_line(item.text, driver)
            if record is not None:
                records.append(record)
    return records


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
    return Record("call", kind.member, j.get("image", ""), guid if "guid" in kind.pattern.groupindex else None,
                  args, j.get("status") if kind.status else None, j.get("tpl") if kind.tpl else None,
                  j.get("line", ""))


def from_simulator(json_lines):
    return [from_simulator_object(json.loads(line)) for line in json_lines if line.strip()]
