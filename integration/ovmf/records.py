"""The harness's and the stand-in's reports as typed records.

KINDS declares every record kind with its fields, in the order a report line
gives their values (a field is a number unless it ends in ":s", a text); the
harness's table (integration/firmware/report/ReportKinds.h) declares the same,
and a host test holds the two against each other.

A report line on the debug console is

    HARNESS <kind> <value> ... <value>|<text for people>

a number as hex digits, a text as one word (%XX for a space, '|', '%' and
bytes outside printable ASCII; a lone "%" for an empty text). Each line is
parsed once, here; a check reads a record's kind and fields, never its text.
"""
import re
from dataclasses import dataclass, field

PREFIX = "HARNESS "
HUMAN_SEPARATOR = "|"
EMPTY_TEXT = "%"

KINDS = {
    "start": "",
    "scenario": "script:s",
    "result": "verdict:s",
    "mark": "name:s",
    "waited": "ms at-ms",
    "script.unknown": "name:s",
    "script.malformed": "name:s value:s problem:s",
    "step.failed": "name:s value:s",
    "signal.install": "name:s at-ms",
    "signal.installed": "name:s status",
    "setup": "size option-a option-b status",
    "image.entry-begin": "image:s",
    "image.load-failed": "image:s load",
    "image.done": "image:s load start entry-us",
    "image.device-path": "image:s path:s",
    "image.not-taken-over": "image:s",
    "dispatch.image": "order file:s name:s",
    "dispatch.watch": "status",
    "standin.too-long": "words parts",
    "standin.part": "index after:s at-ms",
    "standin.late": "image:s",
    "standin.out-of-order": "image:s before:s",
    "standin.ready": "at-ms",
    "standin.variables": "at-ms",
    "standin.done": "at-ms",
    "AllocatePool": "type size pool status caller:s tpl",
    "FreePool": "pool status caller:s tpl",
    "CreateEvent": "event type notify-tpl function:s context status caller:s tpl",
    "SetTimer": "event type trigger status caller:s tpl",
    "CloseEvent": "event status caller:s tpl",
    "RegisterProtocolNotify": "guid:s event status caller:s tpl",
    "LocateHandleBuffer": "type guid:s key written count pool status caller:s tpl",
    "LocateProtocol": "guid:s registration status caller:s tpl",
    "GetVariable": "name:s guid:s attributes:s size-in size-out status caller:s tpl",
    "HandleProtocol": "guid:s status caller:s tpl",
    "InstallProtocolInterface": "guid:s status caller:s tpl",
    "delivered.event": "image:s event tpl",
    "delivered.event-end": "event",
    "delivered.key": "image:s keyboard:s number tpl",
    "spy.search-not-written": "",
    "spy.search-written": "count",
    "fault.fail": "call service:s status",
    "fault.calls": "calls failed",
    "spy.outstanding": "pool events notifications",
    "spy.uninstalled": "guid:s status",
    "spy.left-installed": "untracked",
    "platform.installed": "data control fill",
    "PlatformControl.slot": "slot",
    "PlatformData.slot": "slot",
    "PlatformControl.Prepare": "",
    "PlatformControl.PollPending-null": "",
    "PlatformControl.PollPending": "writes",
    "PlatformControl.GetFlag": "flag:s returns",
    "PlatformControl.SetOptionA": "option",
    "PlatformControl.SetOptionB": "option",
    "PlatformData.GetPlatformDataArea": "",
    "area": "11 12 13 8a b7 other-changed",
    "acpi.install": "instance",
    "acpi.installed": "instance status",
    "acpi.GetAcpiTable": "instance index",
    "acpi.SetAcpiTable": "instance buffer-checksum checksum-flag version handle-in handle-out action:s length "
                         "tpl status",
    "acpi.PublishTables": "instance version",
    "acpi-table": "handle offset bytes:s",
    "acpi-case": "name:s status handle agrees:s",
    "acpi-bridge.InstallAcpiTable": "length key status",
    "acpi-bridge.UninstallAcpiTable": "key status",
    "acpi-installed.no-rsdp": "",
    "acpi-installed.count": "count",
    "acpi-installed": "index signature:s oem:s length sum-ok:s",
    "acpi-installed-table": "index offset bytes:s",
    "ssdt.no-file": "",
    "ssdt.install": "length key status",
    "smm.installed": "status firmware-has-one:s",
    "smm.Trigger": "command data periodic interval this:s tpl",
    "smm.Clear": "periodic",
    "kbc.preset": "value outcome:s",
    "kbc.command-byte": "value",
    "kbc.command-byte-timeout": "",
    "ps2-keyboard.disconnected": "count status",
    "ps2-keyboard.none": "",
    "keyboard.installed": "what:s double status",
    "keyboard.search-double": "order double",
    "keyboard.search-firmware": "order firmware text-input-ex:s",
    "keyboard.pointer-uninstalled": "handle status",
    "key.RegisterKeyNotify": "keyboard:s number scan unicode shift toggle function:s status tpl",
    "key.UnregisterKeyNotify": "keyboard:s number handle status tpl",
    "key.outstanding": "registrations",
    "key.press-begin": "scan",
    "key.press-notify": "scan keyboard:s number returns",
    "key.press-notified": "scan notified",
    "fakepch.taken": "window:s device function bar",
    "fakepch.in-window": "window:s base",
    "fakepch.no-device": "window:s device id",
    "fakepch.mapped": "window:s device bar base before marker:s",
    "meddle.pad-smi-off": "at-us group0 group0-now trap0 trap0-now trap1 trap1-now",
    "meddle.armed": "status",
    "gpio-cfg.set": "value",
    "linux.load": "status",
    "linux.start": "at-ms cmdline:s",
    "linux.returned": "status",
}


def _fields(declared):
    """[(name, is_text)] of a kind's field declaration."""
    return [(f[:-2], True) if f.endswith(":s") else (f, False) for f in declared.split()]


FIELDS = {kind: _fields(declared) for kind, declared in KINDS.items()}
CODE = re.compile(r"^(?P<image>[^+]*)\+(?:0x(?P<offset>[0-9A-Fa-f]+)|tail)$")
ESCAPED = re.compile(r"%([0-9A-F]{2})")


class MalformedReport(ValueError):
    """A report line that does not follow its kind's declaration."""


@dataclass
class Record:
    """One report: its kind, its fields by name, when it began; the text is
    for people only."""
    time: float
    kind: str
    fields: dict = field(default_factory=dict)
    text: str = ""

    def __getitem__(self, name):
        return self.fields[name]

    def get(self, name, default=None):
        return self.fields.get(name, default)

    def is_(self, kind, **fields):
        """Whether this is a record of kind whose fields have these values
        (a field's '-' written as '_')."""
        return self.kind == kind and all(self.fields.get(k.replace("_", "-")) == v for k, v in fields.items())

    @property
    def image(self):
        """The driver image a spy's record names as its caller or, where no
        driver called (a keyboard double's record, a CreateEvent the firmware
        made for a driver), as the place of its notify function; else None."""
        for name in ("caller", "function"):
            code = code_at(self.fields.get(name))
            if code and code[0] not in ("none", "elsewhere"):
                return code[0]
        return None

    def __str__(self):
        shown = (f"{k}=0x{v:X}" if isinstance(v, int) else f"{k}={v}" for k, v in self.fields.items())
        return " ".join([self.kind, *shown])


def code_at(text):
    """(image, offset or None for a tail call) of a caller's or a function's
    place, "EcPlatformDxe+0x1A2"; None for anything else."""
    m = CODE.match(text) if isinstance(text, str) else None
    if not m:
        return None
    return m["image"], int(m["offset"], 16) if m["offset"] else None


def _unescape(word):
    if word == EMPTY_TEXT:
        return ""
    return ESCAPED.sub(lambda m: chr(int(m.group(1), 16)), word)


def parse(time, line):
    """The record of one console line without its prefix; MalformedReport
    names what is wrong."""
    typed, _, human = line.partition(HUMAN_SEPARATOR)
    words = typed.split(" ")
    kind, values = words[0], words[1:]
    if kind not in FIELDS:
        raise MalformedReport(f"unknown report kind {kind!r}")
    declared = FIELDS[kind]
    if len(values) != len(declared):
        raise MalformedReport(f"{kind}: {len(values)} values for the {len(declared)} fields {KINDS[kind]!r}")
    fields = {}
    for (name, is_text), word in zip(declared, values):
        if is_text:
            fields[name] = _unescape(word)
            continue
        try:
            fields[name] = int(word, 16)
        except ValueError:
            raise MalformedReport(f"{kind}: field {name} is not a number: {word!r}") from None
    return Record(time, kind, fields, human)
