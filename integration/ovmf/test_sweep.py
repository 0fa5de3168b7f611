"""The OVMF sweep's own parts on fixed input, no boot: what an image holds,
replayed from the simulator's calls and read from the harness's lines; a
boot's timeline cut into its segments; the shared table read whole."""
import re
import sys

from integration.ovmf.records import Record
from integration.ovmf import sweep

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


IMAGE = "EcPlatformDxe"


def call(service, status=0, image=IMAGE, **fields):
    return {"kind": "call", "service": service, "image": image, "status": status, **fields}


# Each case: the simulator's calls, and what the image holds after them.
HELD_CASES = [
    ("an allocation freed", [call("AllocatePool", result=0x10), call("FreePool", args=[0x10])], sweep.Held()),
    ("a handle array kept", [call("LocateHandleBuffer", args=[2, 0x20], result=2)], sweep.Held(pool=1)),
    ("a search with no array holds nothing", [call("LocateHandleBuffer", args=[2, 0], result=2)], sweep.Held()),
    ("a failed allocation holds nothing", [call("AllocatePool", status=0x8000000000000009, result=0)], sweep.Held()),
    ("a free of another block frees nothing", [call("AllocatePool", result=0x10), call("FreePool", args=[0x30])],
     sweep.Held(pool=1)),
    ("an open event with its notification", [call("CreateEvent", event=3), call("RegisterProtocolNotify", event=3)],
     sweep.Held(events=1, notifications=1)),
    ("a closed event takes its notification", [call("CreateEvent", event=3), call("RegisterProtocolNotify", event=3),
                                               call("CloseEvent", event=3)], sweep.Held()),
    ("a failed registration is none", [call("CreateEvent", event=3),
                                       call("RegisterProtocolNotify", status=0x8000000000000009, event=3)],
     sweep.Held(events=1)),
    ("a key registered and given back", [call("TextInputEx.RegisterKeyNotify"),
                                         call("TextInputEx.UnregisterKeyNotify")], sweep.Held()),
    ("a key registered", [call("TextInputEx.RegisterKeyNotify")], sweep.Held(keys=1)),
    ("another image's calls", [call("AllocatePool", image="BootHealthDxe", result=0x10),
                               call("CreateEvent", image="", event=4)], sweep.Held()),
]
for name, calls, held in HELD_CASES:
    got = sweep.held_by(calls, IMAGE)
    expect(got == held, f"{name}: {got}, not {held}")

# The harness's reports at fresh: both are needed.
REPORTS = [Record(0.0, "fault.calls", {"calls": 15, "failed": 1}),
           Record(0.0, "spy.outstanding", {"pool": 2, "events": 1, "notifications": 1}),
           Record(0.0, "key.outstanding", {"registrations": 1})]
expect(sweep.held_in_ovmf(REPORTS) == sweep.Held(2, 1, 1, 1), f"read from the reports: {sweep.held_in_ovmf(REPORTS)}")
expect(sweep.held_in_ovmf(REPORTS[:2]) is None, "no key report, nothing read")


# A boot's timeline cut at the marks: what comes before the first is nobody's.
def mark(name):
    return Record(0.0, "mark", {"name": name})


def waited(ms):
    return Record(0.0, "waited", {"ms": ms, "at-ms": 0})


class Timeline:
    items = [Record(0.0, "start"), mark("sweep-1"), waited(1), mark("fresh-1"), mark("sweep-2"), waited(2),
             mark("sweep-10"), waited(3)]


cut = sweep.stretches(Timeline)
expect(sorted(cut) == [1, 2, 10], f"the segments found: {sorted(cut)}")
expect(cut.get(1) and cut[1].reports == Timeline.items[1:4], f"segment 1: {cut.get(1) and cut[1].reports}")
expect(cut.get(10) and cut[10].reports == Timeline.items[6:], "the last segment runs to the end")

# A scenario's points cut into shares, one boot each: together they are every point once, in order.
for count in range(0, 12):
    points = [(k, "CreateEvent") for k in range(1, count + 1)]
    for cut_into in range(1, 5):
        parts = [sweep.points_of(sweep.Part(None, n, cut_into), points) for n in range(1, cut_into + 1)]
        joined = [p for part in parts for p in part]
        expect(joined == points, f"{count} points in {cut_into} shares: {parts}")
        expect(max(map(len, parts)) - min(map(len, parts)) <= 1 or count < cut_into,
               f"{count} points in {cut_into} shares are uneven: {[len(p) for p in parts]}")

# Every row of the shared table is read: a row the reader missed would leave its service unswept.
rows = len(re.findall(r"\{FailingService::\w+,", open(sweep.FAILING_SERVICES).read()))
read = len(sweep.failing_services())
expect(rows > 0 and read == rows, f"{read} of the table's {rows} rows read")
expect({"FreePool", "CloseEvent"}.isdisjoint(sweep.swept_services()) and "HandleProtocol" in sweep.swept_services(),
       f"swept as the table says: {sorted(sweep.swept_services())}")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
