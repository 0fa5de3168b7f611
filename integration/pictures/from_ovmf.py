"""The picture's records from an OVMF boot's timeline, the same ordered
stream as the text report: the harness's lines and QEMU's trace of port
accesses. Times are milliseconds from the harness's first line."""
from integration import mailbox
from integration.facts import HOTKEY_SMI_COMMAND
from integration.ovmf.machine import APM_CONTROL
from integration.ovmf.readers import driver_of, keystrokes, value
from integration.ovmf.timeline import PortRead, PortWrite

from . import events
from .events import Entry, EventClosed, Mark, PortAccess, Signal, TimerSet

DRIVERS = ("EcPlatformDxe", "BootHealthDxe")


def records(tl):
    origin = tl.lines[0].time if tl.lines else 0.0

    def ms(t):
        return (t - origin) * 1000.0

    out = []
    for image in DRIVERS:
        begin, done = tl.first(f"image {image} entry-begin"), tl.first(f"image {image} load")
        if begin and done:
            out.append(Entry(image, ms(begin.time), ms(done.time)))
    for item in tl.items:
        if isinstance(item, (PortRead, PortWrite)) and item.port in mailbox.WATCHED_PORTS:
            out.append(PortAccess(ms(item.time), item.port, item.value, isinstance(item, PortWrite)))
    for line in tl.lines:
        words = line.words()
        if driver_of(line.text) == "BootHealthDxe" and line.text.startswith("bs SetTimer"):
            out.append(TimerSet(ms(line.time), words[2], value(line.text, "trigger")))
        elif driver_of(line.text) == "BootHealthDxe" and line.text.startswith("bs CloseEvent"):
            out.append(EventClosed(ms(line.time), words[2]))
        elif line.text.startswith("signal ") and words[2] == "install":
            out.append(Signal(ms(line.time), words[1]))
    out += hotkey_marks(tl, ms)
    for line in tl.find("acpi SetAcpiTable"):
        handles = f"{value(line.text, 'handle-in'):#x}->{value(line.text, 'handle-out'):#x}"
        out.append(Mark(ms(line.time), "ECDT", "ecdt", f"SetAcpiTable {handles} at TPL {value(line.text, 'tpl')}"))
    # Started by the harness, or by the firmware's boot manager after the stand-in.
    linux = tl.first("linux start") or tl.first("standin done")
    if linux:
        out.append(Mark(ms(linux.time), "Linux", "kernel", "kernel started"))
    return out


def hotkey_marks(tl, ms):
    """Each keystroke's SMI: the command byte on the APM port, or the SMM Control2 double's Trigger."""
    out = []
    for end, items in keystrokes(tl):
        smis = [w for w in items if isinstance(w, PortWrite) and (w.port, w.value) == (APM_CONTROL, HOTKEY_SMI_COMMAND)]
        triggers = [i for i in items if getattr(i, "text", "").startswith("smm Trigger")]
        at = (smis or triggers or [end])[0].time
        how = f"0x{HOTKEY_SMI_COMMAND:X} to port 0x{APM_CONTROL:X}" if smis else \
            "Trigger on the SMM double" if triggers else "no SMI"
        out.append(Mark(ms(at), "Hotkey SMI", "smi", how))
    return out


def boot_events(tl):
    return events.build(records(tl))
