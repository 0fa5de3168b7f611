"""One ordered timeline of a boot, read from QEMU's trace of port and MMIO
accesses (-trace memory_region_ops_write with -msg timestamp=on).

The harness writes its reports to the debug console at port 0x402, so they
sit in the same trace as the drivers' port writes, in the order the
processor made them: a mailbox byte is known to come after one report and
before the next. Each report line is parsed once into a typed record
(records.py); each port access is a record too.
"""
import re
from dataclasses import dataclass

from .records import PREFIX, MalformedReport, Record, parse

DEBUG_CONSOLE = 0x402

TRACE_LINE = re.compile(
    r"^\d+@(?P<time>\d+\.\d+):memory_region_ops_(?P<op>read|write) cpu \S+ mr \S+ "
    r"addr (?P<addr>0x[0-9a-f]+) value (?P<value>0x[0-9a-f]+) size (?P<size>\d+) "
    r"name '(?P<name>[^']*)'")


@dataclass
class PortWrite:
    time: float
    port: int
    value: int
    size: int
    device: str


@dataclass
class PortRead:
    """Only in a boot that traces reads too (MachineConfig.trace_reads)."""
    time: float
    port: int
    value: int
    size: int
    device: str


def match(kind, **fields):
    """A predicate on items: a record of kind with these field values
    (a field's '-' written as '_')."""
    return lambda item: isinstance(item, Record) and item.is_(kind, **fields)


class Timeline:
    def __init__(self, trace_lines):
        """trace_lines: the trace file, or any iterable of its lines."""
        self.items = []  # Record, PortWrite and PortRead, in trace order
        self.malformed = []  # what was wrong with each report line that is no record
        pending, started = [], None
        for raw in trace_lines:
            m = TRACE_LINE.match(raw)
            if not m:
                continue
            time, addr = float(m["time"]), int(m["addr"], 16)
            value, name = int(m["value"], 16), m["name"]
            if m["op"] == "read":
                if addr < 0x10000:
                    self.items.append(PortRead(time, addr, value, int(m["size"]), name))
                continue
            if addr == DEBUG_CONSOLE and name == "isa-debugcon":
                if started is None:
                    started = time
                if value == 0x0A:
                    self._report(started, bytes(pending).decode("latin-1"))
                    pending, started = [], None
                else:
                    pending.append(value)
            elif addr < 0x10000:  # the I/O space; MMIO below 64 KiB is RAM, never traced
                self.items.append(PortWrite(time, addr, value, int(m["size"]), name))

    def _report(self, time, text):
        if not text.startswith(PREFIX):
            return  # the firmware's own console text
        try:
            self.items.append(parse(time, text[len(PREFIX):]))
        except MalformedReport as problem:
            self.malformed.append(f"{problem}: {text}")

    @property
    def records(self):
        return [i for i in self.items if isinstance(i, Record)]

    def find(self, kind, **fields):
        """The records of kind with these field values."""
        return [r for r in self.records if r.is_(kind, **fields)]

    def first(self, kind, **fields):
        found = self.find(kind, **fields)
        return found[0] if found else None

    def between(self, start, end=None):
        """The items after the first item that start (a predicate, see
        match) holds for, up to the first later one that end holds for (or
        the end)."""
        out, inside = [], False
        for item in self.items:
            if not inside:
                inside = start(item)
                continue
            if end is not None and end(item):
                break
            out.append(item)
        return out

    def port_reads(self, ports, items=None):
        return [i for i in (self.items if items is None else items)
                if isinstance(i, PortRead) and i.port in ports]

    def port_writes(self, ports, items=None):
        return [i for i in (self.items if items is None else items)
                if isinstance(i, PortWrite) and i.port in ports]
