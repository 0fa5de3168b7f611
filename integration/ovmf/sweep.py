"""The fail-every-call sweep in OVMF: each failure point of a scenario, the
k-th call of a service that can fail (double_rules/FailingServices.h), is
failed by the harness's spy or its doubles on the harness path, and judged
against the simulator's run of the same script with the same call failed
(bench/run_script), which is the oracle:

- the boot ends with the harness's final line: no exception, hang or reset;
- the harness counted the image's calls as the simulator did, and failed the
  call of the same service;
- the entry returned the simulator's status;
- the image's records are the simulator's, through the differential check's
  normalisation and comparison, under the intended differences of the
  differential scenario the sweep scenario is made from;
- what the image still holds before the next point (pool, events, protocol
  notifications, key registrations) is what the simulator's run leaves.

Several failure points share a boot: each is a segment of the script that
marks itself, sets the scene, fails its call and starts the image afresh,
and ends with fresh, which reports what the image holds, then undoes it and
every protocol the harness installed.

    python3 -m integration.ovmf.sweep --build build --boot EcPlatform.1
    python3 -m integration.ovmf.sweep --build build --all      (every boot, four at once, and the figures)
    python3 -m integration.ovmf.sweep --list                   (each boot's name and time-out)

Exit status 0 when every point of the boot passed, 1 when not, 77 when OVMF
is missing here.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

from integration.differential import compare, differences, records, scenarios
from integration.differential.normalise import normalise
from integration.ovmf import machine
from integration.qemu_run import SKIPPED

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FAILING_SERVICES = os.path.join(ROOT, "double_rules", "FailingServices.h")
POINT_MARK = "sweep-"  # mark=sweep-<k> begins the segment of point k (0: none failed)
CONTEXT = 3  # equal records printed before a difference
BOOT_MARGIN = 60  # seconds of firmware start-up and slack beyond the script's waits
SEGMENT_SECONDS = 0.5  # a segment of no waits, under TCG
MAX_BOOTS_AT_ONCE = 4
# CTest's time-out of one boot's test, the simulator's runs included.
BOOT_TIMEOUT_LISTED = {"EcPlatformDxe": 180, "BootHealthDxe": 240}

OUTSTANDING = re.compile(r"^spy outstanding pool (?P<pool>\d+) events (?P<events>\d+) "
                         r"notifications (?P<notifications>\d+)$")
KEYS_OUTSTANDING = re.compile(r"^key outstanding (?P<keys>\d+)$")
FAULT_FAILED = re.compile(r"^fault fail call (?P<k>\d+) service (?P<service>\S+) status (?P<status>0x[0-9a-fA-F]+)$")
FAULT_CALLS = re.compile(r"^fault calls (?P<calls>\d+) failed (?P<failed>\d+)$")
ENTRY = re.compile(r"^image (?P<image>\w+) load 0x[0-9a-fA-F]+ start (?P<status>0x[0-9a-fA-F]+) ")


def swept_services():
    """The names of the services the sweep fails, read from the one table
    that the simulator and the harness compile."""
    rows = re.findall(r'\{FailingService::\w+, "([^"]+)", \w+, (true|false)\}', open(FAILING_SERVICES).read())
    if not rows:
        raise RuntimeError(f"no rows read from {FAILING_SERVICES}")
    return {name for name, swept in rows if swept == "true"}


@dataclass
class SweepScenario:
    name: str
    image: str
    scene: str      # the words before start=
    after: str      # the words after it
    like: str       # the differential scenario whose intended differences apply
    wait_ms: int = 0  # the waits of one segment
    config: machine.MachineConfig = None

    def script(self, k):
        """One run of the scenario with its k-th call failing (0: none)."""
        return f"{self.scene} fail-call={k} start={self.image} {self.after}".strip()


SCENE = "setup=1.1 flags=1.2.1 area=0x5a platform smm"
EC_LIKE = "EcPlatform.HotkeyArmedAtOnce"
SCENARIOS = [
    SweepScenario("AcpiBeforeEntry_HotkeyAtOnce", "EcPlatformDxe", f"{SCENE} acpi keyboard=both watch-keyboards",
                  "key", EC_LIKE),
    # A second instance shows whether the notification is still armed.
    SweepScenario("AcpiAfterEntry_HotkeyAtOnce", "EcPlatformDxe", f"{SCENE} keyboard=both watch-keyboards",
                  "acpi acpi key", EC_LIKE),
    SweepScenario("AcpiSecondInstance_HotkeyAtOnce", "EcPlatformDxe", f"{SCENE} acpi keyboard=both watch-keyboards",
                  "acpi acpi key", EC_LIKE),
    # No pointer on OVMF's console: the hotkey waits for a keyboard; a second shows the watch still there.
    SweepScenario("AcpiBeforeEntry_HotkeyLater", "EcPlatformDxe", f"no-pointer {SCENE} acpi",
                  "keyboard=both keyboard=both key", EC_LIKE),
    # The entry's search gives no array: the watch arms the key at the next installation.
    SweepScenario("AcpiBeforeEntry_HotkeyNoBuffer", "EcPlatformDxe",
                  f"{SCENE} acpi keyboard=both watch-keyboards handle-search=count-without-buffer",
                  "keyboard=both key", EC_LIKE),
    # A pause and a resume before the first check: the entry's check and the resume's both run.
    SweepScenario("PauseAndResumeBeforeFirstCheck", "BootHealthDxe", "", "wait=100 pause wait=100 resume wait=5300",
                  "BootHealth.PauseAndResume", wait_ms=5500),
]
BY_NAME = {s.name: s for s in SCENARIOS}


@dataclass
class Boot:
    name: str
    scenario: SweepScenario
    share: int   # this boot's part of the scenario's points, from 1
    shares: int  # the parts the points are cut into
    clean: bool  # the clean run is a segment too


# Each image's scenarios cut into boots of a few seconds; BootHealthDxe's
# five-second check makes each of its points cost 5.5 s, so its points go
# into two boots that run side by side.
BOOTS = [
    Boot("EcPlatform.1", BY_NAME["AcpiBeforeEntry_HotkeyAtOnce"], 1, 1, True),
    Boot("EcPlatform.2", BY_NAME["AcpiAfterEntry_HotkeyAtOnce"], 1, 1, True),
    Boot("EcPlatform.3", BY_NAME["AcpiSecondInstance_HotkeyAtOnce"], 1, 1, True),
    Boot("EcPlatform.4", BY_NAME["AcpiBeforeEntry_HotkeyLater"], 1, 1, True),
    Boot("EcPlatform.5", BY_NAME["AcpiBeforeEntry_HotkeyNoBuffer"], 1, 1, True),
    Boot("BootHealth.1", BY_NAME["PauseAndResumeBeforeFirstCheck"], 1, 2, False),
    Boot("BootHealth.2", BY_NAME["PauseAndResumeBeforeFirstCheck"], 2, 2, False),
]
BOOTS_BY_NAME = {b.name: b for b in BOOTS}


def run_script(build, scenario, k):
    """The simulator's trace of one run, as JSON objects."""
    options = scenarios.run_script_options(scenario.config or machine.MachineConfig())
    cmd = [os.path.join(build, "bench", "run_script"), *options, scenario.script(k)]
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise RuntimeError(f"run_script failed ({done.returncode}): {done.stderr.strip()}")
    return [json.loads(line) for line in done.stdout.splitlines() if line.strip()]


def failure_points(build, scenario, swept):
    """The clean run's calls that the sweep fails: [(k, service)]."""
    return [(j["k"], j["service"]) for j in run_script(build, scenario, 0)
            if j.get("kind") == "call" and j.get("k") and j["service"] in swept]


def points_of(boot, points):
    """The boot's share of the points, in order."""
    size = -(-len(points) // boot.shares)
    return points[(boot.share - 1) * size:boot.share * size]


def boot_script(boot, ks):
    segments = [f"mark={POINT_MARK}{k} {boot.scenario.script(k)} fresh" for k in ks]
    return " ".join(segments)


def boot_timeout(boot, ks):
    return BOOT_MARGIN + len(ks) * (boot.scenario.wait_ms / 1000 + SEGMENT_SECONDS)


# ---------------------------------------------------------------- what each world leaves

@dataclass(frozen=True)
class Held:
    pool: int = 0
    events: int = 0
    notifications: int = 0
    keys: int = 0

    def __str__(self):
        return f"pool {self.pool}, events {self.events}, notifications {self.notifications}, keys {self.keys}"


def held_by(simulator_objects, image):
    """What image still holds at the end of the simulator's run, replayed
    from its calls: pool blocks and handle arrays, open events, protocol
    notifications on open events, key registrations."""
    pool, events, notifying, keys = set(), set(), set(), 0
    for j in simulator_objects:
        if j.get("kind") != "call" or j.get("image") != image or j.get("status") != 0:
            continue
        member, args = j["service"], j.get("args", [])
        if member == "AllocatePool":
            pool.add(j.get("result"))
        elif member == "LocateHandleBuffer" and len(args) > 1 and args[1]:
            pool.add(args[1])
        elif member == "FreePool" and args:
            pool.discard(args[0])
        elif member == "CreateEvent":
            events.add(j.get("event"))
        elif member == "CloseEvent":
            events.discard(j.get("event"))
        elif member == "RegisterProtocolNotify":
            notifying.add(j.get("event"))
        elif member == "TextInputEx.RegisterKeyNotify":
            keys += 1
        elif member == "TextInputEx.UnregisterKeyNotify":
            keys -= 1
    return Held(len(pool), len(events), len(notifying & events), keys)


def held_in_ovmf(lines):
    """What the spy and the keyboards reported at fresh, or None."""
    spy = next((OUTSTANDING.match(t) for t in lines if OUTSTANDING.match(t)), None)
    keys = next((KEYS_OUTSTANDING.match(t) for t in lines if KEYS_OUTSTANDING.match(t)), None)
    if spy is None or keys is None:
        return None
    return Held(int(spy["pool"]), int(spy["events"]), int(spy["notifications"]), int(keys["keys"]))


# ---------------------------------------------------------------- one point

class Segment:
    """The items of one point's part of the boot's timeline."""

    def __init__(self, items):
        self.items = items
        self.lines = [i.text for i in items if isinstance(i, records.Line)]


def segments(timeline):
    """{k: Segment} by the marks that begin them."""
    out, k, items = {}, None, []
    for item in timeline.items:
        if isinstance(item, records.Line) and item.text.startswith(f"mark {POINT_MARK}"):
            if k is not None:
                out[k] = Segment(items)
            k, items = int(item.text[len(f"mark {POINT_MARK}"):]), []
        items.append(item)
    if k is not None:
        out[k] = Segment(items)
    return out


def problems_of_point(build, scenario, k, service, segment):
    """What differs between OVMF's run of point k and the simulator's, as lines."""
    image = scenario.image
    sim = run_script(build, scenario, k)
    out = []
    counted = max((j.get("k", 0) for j in sim), default=0)
    fault = next((FAULT_CALLS.match(t) for t in segment.lines if FAULT_CALLS.match(t)), None)
    if fault is None or int(fault["calls"]) != counted:
        out.append(f"the harness counted {fault['calls'] if fault else 'no'} calls, the simulator {counted}")
    failed = [FAULT_FAILED.match(t) for t in segment.lines if FAULT_FAILED.match(t)]
    if k and (len(failed) != 1 or int(failed[0]["k"]) != k or failed[0]["service"] != service):
        out.append(f"the harness failed {[m.group(0) for m in failed]}, the simulator call {k} of {service}")
    if not k and failed:
        out.append(f"the clean run failed {[m.group(0) for m in failed]}")
    entry = next((ENTRY.match(t) for t in segment.lines if ENTRY.match(t)), None)
    sim_entry = next((j["args"][0] for j in sim if j.get("kind") == "mark" and j.get("text") == f"entry {image}"), None)
    if entry is None or int(entry["status"], 16) != sim_entry:
        out.append(f"entry status {entry['status'] if entry else 'none'} in OVMF, {sim_entry:#x} in the simulator")
    dropped = {}
    a = normalise(records.from_ovmf(segment, image), image, differences.OVMF, scenario.like, dropped)
    b = normalise(records.from_simulator([json.dumps(j) for j in sim]), image, differences.SIMULATOR,
                  scenario.like, dropped)
    difference = compare.first_difference(a, b)
    if difference is not None:
        out += compare.describe(difference, a[max(0, difference[0] - CONTEXT):difference[0]])
    ovmf_held, sim_held = held_in_ovmf(segment.lines), held_by(sim, image)
    if ovmf_held != sim_held:
        out.append(f"held at the end: {ovmf_held} in OVMF, {sim_held} in the simulator")
    return out, len(a)


@dataclass
class BootResult:
    name: str
    image: str
    points: int
    passed: bool
    seconds: float
    records: int = 0


def run_boot(build, boot, swept, verbose=False):
    scenario = boot.scenario
    points = points_of(boot, failure_points(build, scenario, swept))
    ks = ([0] if boot.clean else []) + [k for k, _ in points]
    services = dict(points)
    script = boot_script(boot, ks)
    print(f"== Sweep {boot.name}: {scenario.image} {scenario.name}, points {[k for k, _ in points]}")
    print(f"   segment: {scenario.script('K')}")
    images = [os.path.join(build, f"{scenario.image}.efi")]
    result = machine.boot(os.path.join(build, "HarnessApp.efi"), images, script,
                          scenario.config or machine.MachineConfig(), boot_timeout(boot, ks))
    ok = result.passed
    if not ok:
        print(f"   FAIL: the boot did not finish its script (QEMU status {result.exit_status}, "
              f"{result.seconds:.1f} s)")
        print("\n".join("   | " + l for l in result.console.splitlines()[-20:]))
    found = segments(result.timeline)
    compared = 0
    for k in ks:
        what = f"call {k} ({services[k]})" if k else "the clean run"
        if k not in found:
            print(f"   FAIL {what}: no segment in the boot")
            ok = False
            continue
        problems, n = problems_of_point(build, scenario, k, services.get(k), found[k])
        compared += n
        if problems:
            ok = False
            print(f"   FAIL {what}:")
            for line in problems:
                print(f"     {line}")
        elif verbose:
            print(f"   pass {what}: {n} records")
    print(f"   {scenario.image}: {len(points)} failure points failed in one boot of {result.seconds:.1f} s, "
          f"{compared} records compared")
    print(f"== Sweep {boot.name}: {'PASS' if ok else 'FAIL'}")
    return BootResult(boot.name, scenario.image, len(points), ok, result.seconds, compared)


def print_figures(results, wall):
    print("figures:")
    for image in sorted({r.image for r in results}):
        mine = [r for r in results if r.image == image]
        print(f"  {image}: {sum(r.points for r in mine)} failure points failed in OVMF, {len(mine)} boots, "
              f"{sum(r.seconds for r in mine):.1f} boot-seconds, {sum(r.records for r in mine)} records compared")
    print(f"  all: {len(results)} boots, {sum(r.seconds for r in results):.1f} boot-seconds, {wall:.1f} s wall "
          f"with {MAX_BOOTS_AT_ONCE} at once")


def cannot_fail():
    """The simulator's sweep scenarios this sweep leaves out, and why."""
    return {
        "BootHealthDxe CheckThenPauseResumePause, PauseThenTwoResumes":
            "each point waits out the five-second check in real time (about 10 s a point under TCG); "
            "PauseAndResumeBeforeFirstCheck fails every kind of point they fail (entry timer, pause and "
            "resume watches, resume timer, both checks' searches and paths) within the budget",
        "BootHealthDxe display path (HandleProtocol on the display)":
            "the harness machine has no display here, as the differential's BootHealth scenarios",
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--boot")
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--list", action="store_true", help="each boot's name and time-out in seconds")
    parser.add_argument("--cannot", action="store_true", help="what the sweep cannot fail in OVMF, and why")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    if args.list:
        for b in BOOTS:
            print(f"{b.name} {BOOT_TIMEOUT_LISTED[b.scenario.image]}")
        return 0
    if args.cannot:
        for what, why in cannot_fail().items():
            print(f"{what}: {why}")
        return 0
    missing = machine.missing_firmware(machine.MachineConfig())
    if missing:
        print(f"SKIP ({missing})")
        return SKIPPED
    swept = swept_services()
    if args.boot:
        return 0 if run_boot(args.build, BOOTS_BY_NAME[args.boot], swept, args.verbose).passed else 1
    if not args.all:
        parser.error("--boot, --all, --list or --cannot")
    started = time.monotonic()
    with ThreadPoolExecutor(MAX_BOOTS_AT_ONCE) as pool:
        results = list(pool.map(lambda b: run_boot(args.build, b, swept, args.verbose), BOOTS))
    print_figures(results, time.monotonic() - started)
    for what, why in cannot_fail().items():
        print(f"  not failed in OVMF: {what}: {why}")
    return 0 if all(r.passed for r in results) else 1


if __name__ == "__main__":
    sys.exit(main())
