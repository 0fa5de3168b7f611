"""bench/run_script against a parser of its own: every line of a run's
output is one JSON object that Python's json module reads, with the trace's
fields; a script that cannot run gives one line naming the word, exit
status 2 and nothing on stdout."""
import json
import subprocess
import sys

RUN_SCRIPT = sys.argv[1]
failures = []


def run(*args):
    return subprocess.run([RUN_SCRIPT, *args], capture_output=True, text=True, timeout=60)


def expect(condition, what):
    if not condition:
        failures.append(what)


done = run("platform acpi smm keyboard=both start=EcPlatformDxe key")
expect(done.returncode == 0 and done.stderr == "", f"a good script runs: {done.returncode} {done.stderr!r}")
records = [json.loads(line) for line in done.stdout.splitlines()]
expect(all({"seq", "time_ns", "tpl", "kind", "image", "line"} <= r.keys() for r in records), "every record's fields")
expect([r["seq"] for r in records] == list(range(len(records))), "records in order, none left out")
triggers = [r for r in records if r["kind"] == "call" and r.get("service") == "SmmControl2.Trigger"]
expect(len(triggers) == 1 and triggers[0]["image"] == "EcPlatformDxe" and triggers[0]["args"][:2] == [0xA5, 1],
       f"one SMI for the keystroke: {triggers}")

marked = run("start=BootHealthDxe mark=after-entry wait=10")
marks = [json.loads(line) for line in marked.stdout.splitlines() if '"kind":"mark"' in line]
expect([m.get("text") for m in marks] == ["entry BootHealthDxe", "after-entry"],
       f"the entry's status, then mark= gives a mark record: {marks}")
expect(marks and marks[0].get("args") == [0], f"the entry's success: {marks[:1]}")

# The eighth call, the ACPI support notification's CreateEvent, fails: the entry returns its status.
failing = run("platform acpi smm keyboard=both fail-call=8 start=EcPlatformDxe")
calls = [json.loads(line) for line in failing.stdout.splitlines()]
eighth = [c for c in calls if c.get("k") == 8]
entry = [c for c in calls if c["kind"] == "mark" and c.get("text") == "entry EcPlatformDxe"]
OUT_OF_RESOURCES = (1 << 63) | 9
expect(len(eighth) == 1 and eighth[0]["service"] == "CreateEvent" and eighth[0]["status"] == OUT_OF_RESOURCES,
       f"fail-call=8 fails the eighth call with its service's status: {eighth}")
expect(len(entry) == 1 and entry[0]["args"] == [OUT_OF_RESOURCES], f"the entry's status marked: {entry}")

for args, named in [(("platform paltform",), "paltform"), (("wait=5s",), "wait=5s"), (("linux",), "linux"),
                    (("--fast", "platform"), "--fast"), ((), "one script")]:
    bad = run(*args)
    lines = bad.stderr.splitlines()
    expect(bad.returncode == 2 and bad.stdout == "" and len(lines) == 1 and named in lines[0],
           f"{args} refused: {bad.returncode} {bad.stdout[:80]!r} {bad.stderr!r}")

failed = run("start=Missing")
expect(failed.returncode == 1 and failed.stdout == "" and "start=Missing" in failed.stderr,
       f"a step that cannot be done: {failed.returncode} {failed.stderr!r}")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
