"""One ordered timeline of a boot, read from QEMU's trace of port and MMIO
writes (-trace memory_region_ops_write with -msg timestamp=on).

The harness writes its report lines to the debug console at port 0x402, so
they sit in the same trace as the drivers' port writes, in the order the
processor made them: a mailbox byte is known to come after one report line
and before the next.
"""
import re
from dataclasses import dataclass

DEBUG_CONSOLE = 0x402

TRACE_LINE = re.compile(
    r"^\d+@(?P<time>\d+\.\d+):memory_region_ops_(?P<op>read|write) cpu \S+ mr \S+ "
    r"addr (?P<addr>0x[0-9a-f]+) value (?P<value>0x[0-9a-f]+) size (?P<size>\d+) "
    r"name '(?P<name>[^']*)'")


@dataclass
class Line:
    time: float
    text: str  # without the "HARNESS " prefix

    def words(self):
        return self.text.split()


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


class Timeline:
    def __init__(self, trace_lines):
        """trace_lines: the trace file, or any iterable of its lines."""
        self.items = []  # Line, PortWrite and PortRead, in trace order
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
                    text = bytes(pending).decode("latin-1")
                    if text.startswith("HARNESS "):
                        self.items.append(Line(started, text[len("HARNESS "):]))
                    pending, started = [], None
                else:
                    pending.append(value)
            elif addr < 0x10000:  # the I/O space; MMIO below 64 KiB is RAM, never traced
                self.items.append(PortWrite(time, addr, value, int(m["size"]), name))

    @property
    def lines(self):
        return [i for i in self.items if isinstance(i, Line)]

    def find(self, prefix):
        """Report lines that begin with prefix."""
        return [line for line in self.lines if line.text.startswith(prefix)]

    def first(self, prefix):
        found = self.find(prefix)
        return found[0] if found else None

    def between(self, start_prefix, end_prefix=None):
        """The items after the first line starting with start_prefix and before
        the first later line starting with end_prefix (or the end)."""
        out, inside = [], False
        for item in self.items:
            if isinstance(item, Line):
                if not inside and item.text.startswith(start_prefix):
                    inside = True
                    continue
                if inside and end_prefix and item.text.startswith(end_prefix):
                    break
            if inside:
                out.append(item)
        return out

    def port_reads(self, ports, items=None):
        return [i for i in (self.items if items is None else items)
                if isinstance(i, PortRead) and i.port in ports]

    def port_writes(self, ports, items=None):
        return [i for i in (self.items if items is None else items)
                if isinstance(i, PortWrite) and i.port in ports]
