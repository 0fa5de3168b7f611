"""The report records, no boot: the harness's table of kinds and the
runner's agree kind by kind and field by field; a line parses into its
fields with every text escape undone, and a line that breaks its kind's
declaration is refused by name; the runner's rewording proof fails a check
that reads a report's text.

    python3 -m integration.ovmf.test_records
"""
import os
import re
import sys

from integration import qemu_run
from integration.ovmf import records
from integration.ovmf.timeline import Timeline

TABLE = os.path.join(os.path.dirname(__file__), "..", "firmware", "report", "ReportKinds.h")
KIND = re.compile(r'constexpr ReportKind \w+\{\s*"([^"]*)",\s*((?:"[^"]*"\s*)+),')

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


def harness_kinds(source):
    """{kind: its fields' declaration} of the C++ table's source."""
    return {m.group(1): "".join(re.findall(r'"([^"]*)"', m.group(2))) for m in KIND.finditer(source)}


def disagreements(harness, runner):
    """One line per kind or field on which the two tables differ."""
    out = [f"kind {k}: only in the harness's table" for k in harness if k not in runner]
    out += [f"kind {k}: only in the runner's table" for k in runner if k not in harness]
    for kind in harness.keys() & runner.keys():
        ours, theirs = harness[kind].split(), runner[kind].split()
        for n in range(max(len(ours), len(theirs))):
            a = ours[n] if n < len(ours) else "nothing"
            b = theirs[n] if n < len(theirs) else "nothing"
            if a != b:
                out.append(f"kind {kind}: field {n + 1} is {a} in the harness's table, {b} in the runner's")
                break
    return sorted(out)


# The two tables agree.
with open(TABLE) as f:
    SOURCE = f.read()
HARNESS = harness_kinds(SOURCE)
expect(len(HARNESS) > 50, f"the harness's table read: {len(HARNESS)} kinds")
for problem in disagreements(HARNESS, records.KINDS):
    failures.append(problem)

# ... and the comparison names what differs: a field renamed, one form changed, a kind dropped.
CHANGES = [
    (SOURCE.replace('"type size pool status caller:s tpl"', '"type bytes pool status caller:s tpl"'),
     "kind AllocatePool: field 2 is bytes in the harness's table, size in the runner's"),
    (SOURCE.replace('"instance status", "ACPI support installed', '"instance status:s", "ACPI support installed'),
     "kind acpi.installed: field 2 is status:s in the harness's table, status in the runner's"),
    (SOURCE.replace('{"kbc.command-byte-timeout", "", ', '{"kbc.command-byte-timeout", "code", '),
     "kind kbc.command-byte-timeout: field 1 is code in the harness's table, nothing in the runner's"),
    (re.sub(r'constexpr ReportKind SmmClear\{[^;]*;', "", SOURCE), "kind smm.Clear: only in the runner's table"),
]
for changed, named in CHANGES:
    found = disagreements(harness_kinds(changed), records.KINDS)
    expect(found == [named], f"a changed table is named: {found}, expected {named!r}")

# A line's fields, each text's escapes undone; the text for people is kept apart.
PARSED = [
    ("scenario setup%3D1%20platform%7Cx%25|scenario setup=1 platform", {"script": "setup=1 platform|x%"}),
    ("dispatch.image 17 none %|dispatch image", {"order": 0x17, "file": "none", "name": ""}),
    ("AllocatePool 4 C1 7 0 EcPlatformDxe+0x135A 4|a|b",
     {"type": 4, "size": 0xC1, "pool": 7, "status": 0, "caller": "EcPlatformDxe+0x135A", "tpl": 4}),
    ("start|", {}),
]
for line, fields in PARSED:
    r = records.parse(1.5, line)
    expect(r.fields == fields, f"{line!r} read as {r.fields}")
r = records.parse(1.5, "FreePool 7 0 BootHealthDxe+tail 10|pool freed|again")
expect((r.kind, r.time, r.text, r.image) == ("FreePool", 1.5, "pool freed|again", "BootHealthDxe"),
       f"kind, time, text and the caller's image: {(r.kind, r.time, r.text, r.image)}")
expect(records.code_at("EcPlatformDxe+0x1A2") == ("EcPlatformDxe", 0x1A2) and
       records.code_at("EcPlatformDxe+tail") == ("EcPlatformDxe", None) and records.code_at("none") is None,
       "a caller's place read")
r = records.parse(0, "CreateEvent 1 200 8 EcPlatformDxe+0x40 0 0 none+0x0 8|")
expect(r.image == "EcPlatformDxe", f"a CreateEvent the firmware made is the notify function's image's: {r.image}")

REFUSED = [
    ("smm.Trigger A5 1 0 0 double|", "smm.Trigger: 5 values for the 6 fields"),
    ("waited 3E8 x1|", "waited: field at-ms is not a number: 'x1'"),
    ("mark a b|", "mark: 2 values for the 1 fields"),
    ("bs AllocatePool type 4|", "unknown report kind 'bs'"),
]
for line, named in REFUSED:
    try:
        records.parse(0, line)
        failures.append(f"{line!r} was read")
    except records.MalformedReport as problem:
        expect(str(problem).startswith(named), f"{line!r} refused as {problem}, expected {named!r}")

# A trace's report lines become records among the port writes, in order; the
# firmware's own console text is no record, and a malformed report is kept apart.


def trace(text, at):
    return [f"1@{at}.{n:06d}:memory_region_ops_write cpu 0 mr 0x0 addr 0x402 value {b:#x} size 1 "
            "name 'isa-debugcon'" for n, b in enumerate(text.encode())]


TRACE = (trace("HARNESS mark a|mark a\n", 1) + trace("BdsDxe: loading\n", 2) +
         ["1@3.000000:memory_region_ops_write cpu 0 mr 0x0 addr 0x257 value 0x2 size 1 name 'isa-debugcon'"] +
         trace("HARNESS mark|mark\n", 4) + trace("HARNESS waited 3E8 0|waited\n", 5))
tl = Timeline(TRACE)
expect([type(i).__name__ for i in tl.items] == ["Record", "PortWrite", "Record"] and tl.items[0]["name"] == "a"
       and tl.items[2]["ms"] == 1000, f"the timeline's items: {tl.items}")
expect(len(tl.malformed) == 1 and "mark: 0 values" in tl.malformed[0], f"the malformed report: {tl.malformed}")


# The rewording proof: a check that reads a report's text fails it; one that reads fields passes.
class Boot:
    timeline = tl


class Scenario:
    def __init__(self, check):
        self.check = check


def by_fields(c, timeline, boot):
    c.equal([r["ms"] for r in timeline.find("waited")], [1000], "waits")


def by_wording(c, timeline, boot):
    c.expect(any(r.text.startswith("waited") for r in timeline.records), "a wait")


tl.malformed = []
expect(qemu_run.judge(Scenario(by_fields), Boot).failures == [], "a check of fields passes the rewording proof")
caught = qemu_run.judge(Scenario(by_wording), Boot).failures
expect(len(caught) == 1 and "reads the reports' wording" in caught[0], f"a check of wording is caught: {caught}")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
