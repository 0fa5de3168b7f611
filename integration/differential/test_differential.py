"""The differential check's own parts on fixed records, no boot: both
worlds' forms of one call read into equal records, names given by first
appearance, a difference named by its first record, a stale entry found."""
import json
import sys

from integration.differential import compare, differences, scenario_file, streams
from integration.differential.normalise import normalise
from integration.ovmf.records import parse
from integration.ovmf.timeline import PortRead, PortWrite

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


IMAGE = "EcPlatformDxe"
SCENARIO = "EcPlatform.EcdtAtEntry"
# One entry's calls as the spy and the doubles report them ...
OVMF_LINES = [
    "AllocatePool 4 C1 7 0 EcPlatformDxe+0x135A 4|pool",
    "acpi.SetAcpiTable 1 0 1 1E 0 A001 new C1 4 0|a table",
    "FreePool 7 0 EcPlatformDxe+0x1462 4|freed",
    "AllocatePool 4 10 8 0 EcPlatformDxe+0x135A 4|pool",
    "PlatformControl.GetFlag A 1|a flag",
    "LocateProtocol SmmControl2 0 800000000000000E EcPlatformDxe+0x129D 8|not found",
]
# ... and as the simulator's trace has them, with what OVMF cannot see (the console keyboard's
# registration, an MMIO read), the second allocation at the address the first freed.
SIM_OBJECTS = [
    {"kind": "call", "image": IMAGE, "service": "AllocatePool", "status": 0, "tpl": 4, "args": [4, 193],
     "result": 0x1000},
    {"kind": "call", "image": IMAGE, "service": "SetMem", "status": 0, "tpl": 4, "args": [0x1000, 193, 0]},
    {"kind": "call", "image": IMAGE, "service": "AcpiSupport.SetAcpiTable", "status": 0, "tpl": 4,
     "args": [1, 1, 0x1E, 0]},
    {"kind": "call", "image": IMAGE, "service": "FreePool", "status": 0, "tpl": 4, "args": [0x1000]},
    {"kind": "call", "image": IMAGE, "service": "TextInputEx.RegisterKeyNotify", "status": 0, "tpl": 4,
     "text": "firmware 1", "args": [0x23, 0, 0, 0]},
    {"kind": "port-read", "image": IMAGE, "tpl": 4, "address": 0x64, "width": 8, "value": 0x1C},
    {"kind": "mmio-read", "image": IMAGE, "tpl": 4, "address": 0xE00F8002, "width": 16, "value": 0},
    {"kind": "call", "image": IMAGE, "service": "AllocatePool", "status": 0, "tpl": 4, "args": [4, 16],
     "result": 0x1000},
    {"kind": "call", "image": IMAGE, "service": "PlatformControl.GetFlagA", "status": 0, "tpl": 4, "result": 1},
    {"kind": "install", "image": "", "tpl": 4, "guid": "843DC720-AB1E-42CB-9357-8A0078F3561B"},
    {"kind": "call", "image": IMAGE, "service": "LocateProtocol", "status": 0x800000000000000E, "tpl": 8,
     "guid": "843DC720-AB1E-42CB-9357-8A0078F3561B", "args": [0]},
]


def both_streams(sim_objects, scenario=SCENARIO, ovmf_items=None, text="platform acpi start=EcPlatformDxe"):
    class Timeline:
        items = ovmf_items or [parse(0.0, text) for text in OVMF_LINES]
    dropped = {}
    description = scenario_file.parse(text, scenario)
    a = normalise(streams.from_ovmf(Timeline, IMAGE), IMAGE, differences.OVMF, description, dropped)
    b = normalise(streams.from_simulator([json.dumps(o) for o in sim_objects]), IMAGE, differences.SIMULATOR,
                  description, dropped)
    return a, b, dropped


a, b, dropped = both_streams(SIM_OBJECTS)
expect(len(a) == len(OVMF_LINES), f"every OVMF line read: {[str(r) for r in a]}")
expect(compare.first_difference(a, b) is None,
       f"the two worlds' forms are equal: {[str(r) for r in a]} / {[str(r) for r in b]}")
expect([r.args.get("pool") for r in a if "pool" in r.args] == ["pool#1", "pool#1", "pool#2"],
       f"pools named by first appearance, a freed name not reused: {[str(r) for r in a]}")
expect(differences.stale(SCENARIO, dropped) == [], f"each entry of the scenario dropped something: {dropped}")

# A wrong status in the simulator: the difference is the last record, printed from both sides.
wrong = [dict(o) for o in SIM_OBJECTS]
wrong[-1]["status"] = 0x8000000000000003
a, b, _ = both_streams(wrong)
found = compare.first_difference(a, b)
expect(found is not None and found[0] == len(a) - 1 and found[1].status != found[2].status,
       f"the first differing record named: {found}")
text = "\n".join(compare.describe(found, [])) if found else ""
expect("800000000000000E" in text and "0x8000000000000003" in text, f"both sides printed: {text}")

# A record no entry of the scenario excuses is never dropped: one stream ends early.
a, b, _ = both_streams(SIM_OBJECTS, scenario="BootHealth.AbsentEcDeadTimer")
found = compare.first_difference(a, b)
expect(found is not None and found[2].member == "SetMem", f"no entry for the scenario drops nothing: {found}")

# An entry that drops nothing in one of its scenarios is stale.
a, b, dropped = both_streams([o for o in SIM_OBJECTS if o["kind"] != "mmio-read"])
expect([e.what for e in differences.stale(SCENARIO, dropped)] == ["MMIO accesses"],
       f"the stale entry found: {[e.what for e in differences.stale(SCENARIO, dropped)]}")

# Ports and deliveries, in a user's scenario file whose boot traces port reads: an access is the
# driver's inside its entry or a delivery, on its own ports; a read of an unclaimed port is cut to its
# width; the TPL of a delivery is compared.
WINDOWED = [parse(0.0, "image.entry-begin EcPlatformDxe|"), PortRead(0.0, 0x64, 0xFFFFFFFFFFFFFFFF, 1, "io"),
            PortWrite(0.0, 0x80, 0x12, 1, "elsewhere"), parse(0.0, "image.done EcPlatformDxe 0 0 9|"),
            PortWrite(0.0, 0x60, 0x41, 1, "i8042-data"), parse(0.0, "delivered.event EcPlatformDxe 1 8|"),
            PortWrite(0.0, 0x60, 0x42, 1, "i8042-data"), parse(0.0, "delivered.event-end 1|")]
SIM_WINDOWED = [{"kind": "port-read", "image": IMAGE, "tpl": 4, "address": 0x64, "width": 8, "value": 0xFF},
                {"kind": "notify", "image": IMAGE, "tpl": 8, "event": 0x5000},
                {"kind": "port-write", "image": IMAGE, "tpl": 8, "address": 0x60, "width": 8, "value": 0x42}]
# A user's file whose boot traces reads: no entry drops them on either side.
WINDOWED_FILE = ("windows.scenario", WINDOWED, "trace-reads platform start=EcPlatformDxe")
a, b, _ = both_streams(SIM_WINDOWED, *WINDOWED_FILE)
expect(compare.first_difference(a, b) is None, f"ports in windows and deliveries: {[str(r) for r in a]}")
for change, field, value in [(1, "tpl", 16), (2, "value", 0x43), (0, "width", 16)]:
    wrong = [dict(o) for o in SIM_WINDOWED]
    wrong[change][field] = value
    a, b, _ = both_streams(wrong, *WINDOWED_FILE)
    found = compare.first_difference(a, b)
    expect(found is not None and found[0] == change, f"a wrong {field} found at record {change + 1}: {found}")

# A search that wrote nothing: OVMF's count not written and a simulator record with no result are equal;
# a count taken from the driver's unwritten variable is not.
SEARCH = "LocateHandleBuffer 2 SimplePointer 0 0 0 0 0 EcPlatformDxe+0x1A0 4|search"
SIM_SEARCH = {"kind": "call", "image": IMAGE, "service": "LocateHandleBuffer", "status": 0, "tpl": 4, "args": [2],
              "guid": "31878C87-0B75-11D5-9A4F-0090273FC14D"}
for result, equal in [(None, True), (0, False)]:
    sim = dict(SIM_SEARCH, **({} if result is None else {"result": result}))
    a, b, _ = both_streams([sim], "search.scenario", [parse(0.0, SEARCH)])
    expect((compare.first_difference(a, b) is None) == equal, f"a search with result {result}: {a} / {b}")

# The table the double kept: OVMF's lines of sixteen bytes after the call, the simulator's text; one
# byte apart (the ECDT's GPE) is a difference, and so is a line of bytes out of order.
TABLE = bytes(range(0x40, 0x40 + 20))
TABLE_LINES = [parse(0.0, OVMF_LINES[1])] + [
    parse(0.0, f"acpi-table A001 {o:X} {TABLE[o:o + 16].hex().upper()}|table bytes") for o in (0, 16)]
SIM_TABLE = dict(SIM_OBJECTS[2], text=TABLE.hex().upper())
for lines, sim, equal in [(TABLE_LINES, SIM_TABLE, True),
                          (TABLE_LINES, dict(SIM_TABLE, text=TABLE.hex().upper()[:-2] + "FF"), False),
                          ([TABLE_LINES[0], TABLE_LINES[2], TABLE_LINES[1]], SIM_TABLE, False)]:
    a, b, _ = both_streams([sim], "table.scenario", lines)
    expect(len(a) == 1 and (compare.first_difference(a, b) is None) == equal,
           f"the kept table compared: {[str(r) for r in a]} / {[str(r) for r in b]}")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
