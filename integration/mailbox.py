"""The EC mailbox as the ports see it, in either world: a report is one
transaction of five writes, each beginning with the leading byte on the
command port, followed by the SMI-source guard's restore writes.

Works on any port writes with .port, .value and .time, in the order they
happened: the OVMF timeline's or the picture's records."""
from dataclasses import dataclass, field

from integration.facts import (BOOT_HEALTH_COMMAND, BOOT_HEALTH_PAYLOAD_HEAD, CODE_MEANING, CODE_STARTED,
                               GUARD_PORTS, MAILBOX_BYTES, MAILBOX_COMMAND, MAILBOX_DATA, MAILBOX_LEADING_BYTE)

WATCHED_PORTS = {MAILBOX_COMMAND, MAILBOX_DATA} | set(GUARD_PORTS)


@dataclass
class Transaction:
    writes: list = field(default_factory=list)
    guard: list = field(default_factory=list)  # the guard's restore writes after it

    @property
    def time(self):
        return self.writes[0].time

    @property
    def shape(self):
        return [(w.port, w.value) for w in self.writes]

    @property
    def code(self):
        return self.writes[-1].value if len(self.writes) == MAILBOX_BYTES else None

    def well_formed(self):
        head = [(MAILBOX_COMMAND, MAILBOX_LEADING_BYTE), (MAILBOX_COMMAND, BOOT_HEALTH_COMMAND)]
        return self.shape[:2] == head and \
            [p for p, _ in self.shape[2:]] == [MAILBOX_DATA] * 3 and \
            tuple(v for _, v in self.shape[2:4]) == BOOT_HEALTH_PAYLOAD_HEAD


def transactions(writes):
    """The mailbox writes among writes grouped into transactions, each with
    the guard's writes that follow it; other ports are passed over."""
    out = []
    for w in writes:
        if w.port in GUARD_PORTS:
            if out:
                out[-1].guard.append(w)
        elif w.port in (MAILBOX_COMMAND, MAILBOX_DATA):
            if (w.port == MAILBOX_COMMAND and w.value == MAILBOX_LEADING_BYTE) or not out:
                out.append(Transaction())
            out[-1].writes.append(w)
    return out


def code_meanings(codes):
    """What each report says, in order: a code 0 after the first one is the
    pause signal's report, not the start's."""
    return ["paused" if code == CODE_STARTED and n > 0 else CODE_MEANING.get(code, "?")
            for n, code in enumerate(codes)]
