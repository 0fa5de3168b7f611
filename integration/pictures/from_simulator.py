"""The picture's records from a simulator scene's trace, the JSON lines that
bench/scenario_trace writes (one object per trace entry: seq, time_ns,
kind, image, and the entry's typed fields), in virtual time."""
from integration import mailbox
from integration.facts import SIGNALS

from .events import Entry, EventClosed, PortAccess, Signal, TimerSet

PORT_KINDS = {"port-read": False, "port-write": True}  # the kind, and whether it writes


def ms(entry):
    return entry["time_ns"] / 1e6


def entry_spans(entries):
    """An entry lasts from its start to the image's last trace entry before
    the scene acts again."""
    out = []
    for i, e in enumerate(entries):
        if e["kind"] != "start":
            continue
        image, end = e["text"], e
        for later in entries[i + 1:]:
            if later["image"] == "":
                break
            if later["image"] == image:
                end = later
        out.append(Entry(image, ms(e), ms(end)))
    return out


def record(e):
    """The record of one trace entry, or None when the picture has no use for it."""
    kind = e["kind"]
    if kind in PORT_KINDS and e["address"] in mailbox.WATCHED_PORTS:
        return PortAccess(ms(e), e["address"], e["value"], PORT_KINDS[kind])
    if kind == "call" and e["image"] == "BootHealthDxe" and e.get("service") == "SetTimer":
        return TimerSet(ms(e), f"event#{e['event']}", e["args"][1])
    if kind == "call" and e["image"] == "BootHealthDxe" and e.get("service") == "CloseEvent":
        return EventClosed(ms(e), f"event#{e['event']}")
    if kind == "install" and e.get("guid") in SIGNALS:
        return Signal(ms(e), SIGNALS[e["guid"]])
    return None


def records(entries):
    """entries: the trace's JSON objects, in the trace's order."""
    return entry_spans(entries) + [r for r in map(record, entries) if r is not None]
