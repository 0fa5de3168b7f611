"""The timeline picture's events, built once from a plain list of what a
boot did, whichever world recorded it: a reader turns an OVMF boot's report
lines or the simulator's trace into these records, in the order they
happened (which the builder goes by, not by their times), with times in
milliseconds from the reader's origin.

The picture shows each driver's entry, each EC mailbox transaction with its
code, the waits between its bytes, the SMI-source guard's window around it,
the five-second check from its timer's arming to its firing, and the pause
and resume signals; a reader adds instants of its own world (Mark).
"""
from dataclasses import dataclass

from integration import mailbox
from integration.facts import BOOT_CHECK_DELAY, PM1_EN

SHOWN_WAIT_MS = 1.0  # a gap between two steps of a report worth a box of its own


@dataclass
class Event:
    """What the picture draws: a span, or an instant when end_ms is None or not after start_ms."""
    lane: str
    kind: str
    start_ms: float
    end_ms: float = None
    label: str = ""

    @property
    def instant(self):
        return self.end_ms is None or self.end_ms <= self.start_ms

    @property
    def last_ms(self):
        return self.start_ms if self.instant else self.end_ms


# ------------------------------------------------------------------ the records a reader gives

@dataclass(frozen=True)
class Entry:
    """A driver's entry point, from its start to its return."""
    image: str
    start_ms: float
    end_ms: float


@dataclass(frozen=True)
class PortAccess:
    time: float  # ms
    port: int
    value: int
    write: bool


@dataclass(frozen=True)
class TimerSet:
    """BootHealthDxe's SetTimer on an event ('event#3'), with its trigger in 100 ns units."""
    time: float
    event: str
    trigger: int


@dataclass(frozen=True)
class EventClosed:
    """BootHealthDxe's CloseEvent."""
    time: float
    event: str


@dataclass(frozen=True)
class Signal:
    """The installation of the pause or the resume signal."""
    time: float
    name: str  # "pause" or "resume"


@dataclass(frozen=True)
class Mark:
    """An instant that only one world shows (a hotkey's SMI, the kernel's start), drawn as it is."""
    time: float
    lane: str
    kind: str
    label: str


# ------------------------------------------------------------------ the builder

def build(records):
    """The picture's events from a reader's records."""
    return entry_events(records) + mailbox_events(records) + check_events(records) + \
        [Event(r.lane, r.kind, r.time, None, r.label) for r in records if isinstance(r, Mark)]


def entry_events(records):
    return [Event(r.image, "entry", r.start_ms, r.end_ms, f"entry {r.end_ms - r.start_ms:.3f} ms")
            for r in records if isinstance(r, Entry)]


def mailbox_events(records):
    """Each transaction as a box with its code and duration; the waits
    before each of its steps that take a while; the guard's window from its
    save's first read (when reads were recorded) or the first mailbox byte,
    to its last restore write."""
    accesses = [r for r in records if isinstance(r, PortAccess)]
    place = {id(a): n for n, a in enumerate(accesses)}
    transactions = mailbox.transactions([a for a in accesses if a.write])
    out = []
    for t, meaning in zip(transactions, mailbox.code_meanings([t.code for t in transactions])):
        first, last = t.writes[0], t.writes[-1]
        out.append(Event("EC mailbox", "mailbox", first.time, last.time,
                         f"code {t.code} ({meaning}) {last.time - first.time:.3f} ms"))
        saves = [a for a in accesses[:place[id(first)]] if not a.write and a.port == PM1_EN]
        start = saves[-1] if saves else first
        end = t.guard[-1] if t.guard else last
        # Where the time goes: the waits before each byte and before the restore.
        steps = [(start, "")] + [(w, f"{w.value:#04x} to {w.port:#x}") for w in t.writes]
        steps += [(t.guard[0], "the restore")] if t.guard else []
        for (before, _), (after, what) in zip(steps, steps[1:]):
            if after.time - before.time >= SHOWN_WAIT_MS:
                out.append(Event("Mailbox waits", "wait", before.time, after.time,
                                 f"{(after.time - before.time) / 1000:.2f} s, then {what}"))
        out.append(Event("SMI-source guard", "guard", start.time, end.time,
                         f"save to restore {end.time - start.time:.3f} ms"))
    return out


def check_events(records):
    """The five-second check from its timer's arming to its firing (the check
    closes its own timer when it fires; a paused one only closes it), and the
    pause and resume signals."""
    out = []
    for n, arming in enumerate(records):
        if not isinstance(arming, TimerSet) or arming.trigger != BOOT_CHECK_DELAY:
            continue
        closed = next((c for c in records[n + 1:] if isinstance(c, EventClosed) and c.event == arming.event), None)
        label = f"five-second check ({arming.event}) to +{(closed.time - arming.time) / 1000:.2f} s" if closed \
            else "five-second check armed"
        out.append(Event("Boot check", "check", arming.time, closed.time if closed else arming.time, label))
    out += [Event("Boot check", r.name, r.time, None, r.name) for r in records if isinstance(r, Signal)]
    return out
