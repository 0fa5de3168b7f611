"""The picture's records from an OVMF boot's timeline, the same ordered
stream as the text report: the harness's lines and QEMU's trace of port
accesses. Times are milliseconds from the harness's first line."""
from integration import mailbox
from integration.facts import HOTKEY_SMI_COMMAND
from integration.ovmf.machine import APM_CONTROL
from integration.ovmf.readers import keystrokes, records as records_of
from integration.ovmf.timeline import PortRead, PortWrite

from . import events
from .events import Entry, EventClosed, Mark, PortAccess, Signal, TimerSet

DRIVERS = ("EcPlatformDxe", "BootHealthDxe")


def records(tl):
    origin = tl.records[0].time if tl.records else 0.0

    def ms(t):
        return (t - origin) * 1000.0

    out = []
    for image in DRIVERS:
        begin, done = tl.first("image.entry-begin", image=image), tl.first("image.done", image=image)
        if begin and done:
            out.append(Entry(image, ms(begin.time), ms(done.time)))
    for item in tl.items:
        if isinstance(item, (PortRead, PortWrite)) and item.port in mailbox.WATCHED_PORTS:
            out.append(PortAccess(ms(item.time), item.port, item.value, isinstance(item, PortWrite)))
    for r in tl.records:
        if r.image == "BootHealthDxe" and r.kind == "SetTimer":
            out.append(TimerSet(ms(r.time), f"event#{r['event']}", r["trigger"]))
        elif r.image == "BootHealthDxe" and r.kind == "CloseEvent":
            out.append(EventClosed(ms(r.time), f"event#{r['event']}"))
        elif r.kind == "signal.install":
            out.append(Signal(ms(r.time), r["name"]))
    out += hotkey_marks(tl, ms)
    for r in tl.find("acpi.SetAcpiTable"):
        handles = f"{r['handle-in']:#x}->{r['handle-out']:#x}"
        out.append(Mark(ms(r.time), "ECDT", "ecdt", f"SetAcpiTable {handles} at TPL {r['tpl']}"))
    # Started by the harness, or by the firmware's boot manager after the stand-in.
    linux = tl.first("linux.start") or tl.first("standin.done")
    if linux:
        out.append(Mark(ms(linux.time), "Linux", "kernel", "kernel started"))
    return out


def hotkey_marks(tl, ms):
    """Each keystroke's SMI: the command byte on the APM port, or the SMM Control2 double's Trigger."""
    out = []
    for end, items in keystrokes(tl):
        smis = [w for w in items if isinstance(w, PortWrite) and (w.port, w.value) == (APM_CONTROL, HOTKEY_SMI_COMMAND)]
        triggers = records_of(items, "smm.Trigger")
        at = (smis or triggers or [end])[0].time
        how = f"0x{HOTKEY_SMI_COMMAND:X} to port 0x{APM_CONTROL:X}" if smis else \
            "Trigger on the SMM double" if triggers else "no SMI"
        out.append(Mark(ms(at), "Hotkey SMI", "smi", how))
    return out


def boot_events(tl):
    return events.build(records(tl))
