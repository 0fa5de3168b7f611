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
- the bytes it wrote to the EC mailbox, in order: the reports of
  BootHealthDxe, which the differential leaves to each scenario's checks
  (on the harness path nothing else writes those ports);
- what the image still holds before the next point (pool, events, protocol
  notifications, key registrations) is what the simulator's run leaves.

Several failure points share a boot: each is a segment of the script that
marks itself, sets the scene, fails its call and starts the image afresh,
and ends with fresh, which reports what the image holds, then undoes it and
every protocol the harness installed.

    python3 -m integration.ovmf.sweep --build build --boot EcPlatform.AcpiTimings
    python3 -m integration.ovmf.sweep --build build --all      (every boot, four at once, and the figures)
    python3 -m integration.ovmf.sweep --list                   (each boot's name and time-out)

Exit status 0 when every point of the boot passed, 1 when not, 77 when OVMF
is missing here.
"""
import argparse
import json
import os
import re
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

from integration.differential import compare, differences, scenario_file, scenarios, streams
from integration.facts import MAILBOX_PORTS
from integration.differential.normalise import normalise
from integration.ovmf import machine
from integration.ovmf.soak import HARNESS_SCRIPT_CAPACITY
from integration.ovmf.records import Record
from integration.ovmf.timeline import PortWrite
from integration.qemu_run import SKIPPED

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FAILING_SERVICES = os.path.join(ROOT, "double_rules", "FailingServices.h")
POINT_MARK = "sweep-"  # mark=sweep-<n> begins the boot's n-th segment
CONTEXT = 3  # equal records printed before a difference
BOOT_MARGIN = 60  # seconds of firmware start-up and slack beyond the script's waits
SEGMENT_SECONDS = 0.5  # a segment of no waits, under TCG
MAX_BOOTS_AT_ONCE = 4
# CTest's time-out of one boot's test, the simulator's runs included.
BOOT_TIMEOUT_LISTED = {"EcPlatformDxe": 180, "BootHealthDxe": 300}


def failing_services():
    """[(name, swept)] of every row of the one table of the services that can
    fail, which the simulator and the harness compile."""
    return re.findall(r'\{FailingService::\w+, "([^"]+)", \w+, (true|false)\}', open(FAILING_SERVICES).read())


def swept_services():
    """The names of the services the sweep fails."""
    rows = failing_services()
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
# The simulator's sweep of BootHealthDxe has a display: each check reads its device path too.
BOOT_HEALTH_MACHINE = machine.MachineConfig(display=True)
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
                  "BootHealth.PauseAndResume", wait_ms=5500, config=BOOT_HEALTH_MACHINE),
    # The entry's check runs first; the second pause finds its event closed and the resume's check runs.
    SweepScenario("CheckThenPauseResumePause", "BootHealthDxe", "",
                  "wait=5100 pause wait=100 resume wait=100 pause wait=5300", "BootHealth.PauseAndResume",
                  wait_ms=10600, config=BOOT_HEALTH_MACHINE),
    # A second resume arms a check of its own.
    SweepScenario("PauseThenTwoResumes", "BootHealthDxe", "",
                  "wait=100 pause wait=100 resume wait=100 resume wait=5300", "BootHealth.PauseAndResume",
                  wait_ms=5600, config=BOOT_HEALTH_MACHINE),
]
BY_NAME = {s.name: s for s in SCENARIOS}


@dataclass
class Part:
    """Some of one scenario's points in a boot."""
    scenario: SweepScenario
    share: int = 1   # this part of the scenario's points, from 1
    shares: int = 1  # the parts its points are cut into
    clean: bool = True  # the clean run is a segment too


@dataclass
class Boot:
    name: str
    parts: tuple


# A boot's script must fit the harness's (8 KiB): about fifty segments of
# EcPlatformDxe's. BootHealthDxe's points wait out one or two five-second
# checks in guest time, 6 s or 11 s each, while the guest idles: they go
# into four boots of two to three minutes, each half of a long-waiting
# scenario's points and a quarter of PauseAndResumeBeforeFirstCheck's. Four
# at most: the test command runs six boots at once on two cores, and CTest
# starts these first, so two still keep both cores busy with boots that
# work. The clean runs of BootHealthDxe's scenarios are the differential's
# BootHealth scenarios.
BOOT_HEALTH_BOOTS = 4


def boot_health_boot(n):
    """The n-th of them: half the points of one long-waiting scenario and a
    quarter of the short one's."""
    long_wait = "CheckThenPauseResumePause" if n <= 2 else "PauseThenTwoResumes"
    return Boot(f"BootHealth.{n}", (Part(BY_NAME[long_wait], (n - 1) % 2 + 1, 2, False),
                                    Part(BY_NAME["PauseAndResumeBeforeFirstCheck"], n, BOOT_HEALTH_BOOTS, False)))


BOOTS = [
    Boot("EcPlatform.AcpiTimings", (Part(BY_NAME["AcpiBeforeEntry_HotkeyAtOnce"]),
                                    Part(BY_NAME["AcpiAfterEntry_HotkeyAtOnce"]),
                                    Part(BY_NAME["AcpiSecondInstance_HotkeyAtOnce"]))),
    # fresh cannot give OVMF's console its simple pointer back: no-pointer's scenario comes last.
    Boot("EcPlatform.HotkeyLate", (Part(BY_NAME["AcpiBeforeEntry_HotkeyNoBuffer"]),
                                   Part(BY_NAME["AcpiBeforeEntry_HotkeyLater"]))),
    *[boot_health_boot(n) for n in range(1, BOOT_HEALTH_BOOTS + 1)],
]
BOOTS_BY_NAME = {b.name: b for b in BOOTS}


def run_script(build, scenario, k):
    """The simulator's trace of one run, as JSON objects."""
    lines = scenario_file.run_simulator(build, scenario.name, scenario.config or machine.MachineConfig(),
                                        scenario.script(k))
    return [json.loads(line) for line in lines if line.strip()]


def failure_points(build, scenario, swept):
    """The clean run's calls that the sweep fails: [(k, service)]."""
    return [(j["k"], j["service"]) for j in run_script(build, scenario, 0)
            if j.get("kind") == "call" and j.get("k") and j["service"] in swept]


def points_of(part, points):
    """The part's share of the points, in order: shares differ by one point
    at most, so that no boot is left with none."""
    n = len(points)
    return points[(part.share - 1) * n // part.shares:part.share * n // part.shares]


@dataclass
class Segment:
    """One run of a scenario in a boot: its number there, the call it fails
    (k 0: none, the clean run) and that call's service."""
    number: int
    scenario: SweepScenario
    k: int
    service: str = None

    def script(self):
        return f"mark={POINT_MARK}{self.number} {self.scenario.script(self.k)} fresh"

    def what(self):
        name = f"{self.scenario.image} {self.scenario.name}"
        return f"{name} call {self.k} ({self.service})" if self.k else f"{name} clean"


def segments_of(build, boot, swept):
    out = []
    for part in boot.parts:
        points = points_of(part, failure_points(build, part.scenario, swept))
        runs = ([(0, None)] if part.clean else []) + points
        out += [Segment(len(out) + i + 1, part.scenario, k, service) for i, (k, service) in enumerate(runs)]
    return out


def boot_timeout(segments):
    return BOOT_MARGIN + sum(s.scenario.wait_ms / 1000 + SEGMENT_SECONDS for s in segments)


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


def held_in_ovmf(reports):
    """What the spy and the keyboards reported at fresh, or None."""
    spy = next((r for r in reports if r.is_("spy.outstanding")), None)
    keys = next((r for r in reports if r.is_("key.outstanding")), None)
    if spy is None or keys is None:
        return None
    return Held(spy["pool"], spy["events"], spy["notifications"], keys["registrations"])


# ---------------------------------------------------------------- one point

class Stretch:
    """The items of one segment's part of the boot's timeline."""

    def __init__(self, items):
        self.items = items
        self.reports = [i for i in items if isinstance(i, Record)]


def stretches(timeline):
    """{segment number: Stretch}, cut at the marks that begin them."""
    out, number, items = {}, None, []
    for item in timeline.items:
        if isinstance(item, Record) and item.is_("mark") and item["name"].startswith(POINT_MARK):
            if number is not None:
                out[number] = Stretch(items)
            number, items = int(item["name"][len(POINT_MARK):]), []
        items.append(item)
    if number is not None:
        out[number] = Stretch(items)
    return out


def problems_of_point(build, scenario, k, service, stretch):
    """What differs between OVMF's run of point k and the simulator's, as
    lines, and how many records and mailbox bytes were compared."""
    image = scenario.image
    sim = run_script(build, scenario, k)
    out = []
    counted = max((j.get("k", 0) for j in sim), default=0)
    fault = next((r for r in stretch.reports if r.is_("fault.calls")), None)
    if fault is None or fault["calls"] != counted:
        out.append(f"the harness counted {fault['calls'] if fault else 'no'} calls, the simulator {counted}")
    failed = [r for r in stretch.reports if r.is_("fault.fail")]
    if k and (len(failed) != 1 or failed[0]["call"] != k or failed[0]["service"] != service):
        out.append(f"the harness failed {[str(r) for r in failed]}, the simulator call {k} of {service}")
    if not k and failed:
        out.append(f"the clean run failed {[str(r) for r in failed]}")
    entry = next((r for r in stretch.reports if r.is_("image.done", image=image)), None)
    sim_entry = next((j["args"][0] for j in sim if j.get("kind") == "mark" and j.get("text") == f"entry {image}"), None)
    if entry is None or entry["start"] != sim_entry:
        out.append(f"entry status {hex(entry['start']) if entry else 'none'} in OVMF, {sim_entry:#x} in the simulator")
    dropped, like = {}, scenarios.description(scenario.like)
    a = normalise(streams.from_ovmf(stretch, image), image, differences.OVMF, like, dropped)
    b = normalise(streams.from_simulator([json.dumps(j) for j in sim]), image, differences.SIMULATOR, like, dropped)
    difference = compare.first_difference(a, b)
    if difference is not None:
        out += compare.describe(difference, a[max(0, difference[0] - CONTEXT):difference[0]])
    ovmf_bytes = [(i.port, i.value) for i in stretch.items if isinstance(i, PortWrite) and i.port in MAILBOX_PORTS]
    sim_bytes = [(j["address"], j["value"]) for j in sim
                 if j.get("kind") == "port-write" and j.get("image") == image and j.get("address") in MAILBOX_PORTS]
    if ovmf_bytes != sim_bytes:
        out.append(f"mailbox bytes {ovmf_bytes} in OVMF, {sim_bytes} in the simulator")
    ovmf_held, sim_held = held_in_ovmf(stretch.reports), held_by(sim, image)
    if ovmf_held != sim_held:
        out.append(f"held at the end: {ovmf_held} in OVMF, {sim_held} in the simulator")
    return out, len(a) + len(sim_bytes)


@dataclass
class BootResult:
    name: str
    images: tuple
    points: dict  # image -> failure points failed
    passed: bool
    seconds: float
    records: dict  # image -> records compared
    report: list  # the lines the boot's check prints


def run_boot(build, boot, swept, verbose=False):
    """Boots once, judges every segment, and returns the result with its
    report, printed together so that boots run side by side do not mix."""
    segments = segments_of(build, boot, swept)
    images = tuple(dict.fromkeys(s.scenario.image for s in segments))
    out = [f"== Sweep {boot.name}"]
    for part in boot.parts:
        out.append(f"   {part.scenario.image} {part.scenario.name}: {part.scenario.script('K')}")
    script = " ".join(s.script() for s in segments)
    if len(script) > HARNESS_SCRIPT_CAPACITY:
        out.append(f"   FAIL: the script of {len(script)} characters is longer than the harness takes")
        return BootResult(boot.name, images, {}, False, 0.0, {}, out + [f"== Sweep {boot.name}: FAIL"])
    result = machine.boot(os.path.join(build, "HarnessApp.efi"), [os.path.join(build, f"{i}.efi") for i in images],
                          script, segments[0].scenario.config or machine.MachineConfig(), boot_timeout(segments))
    ok = result.passed
    if not ok:
        out.append(f"   FAIL: the boot did not finish its script (QEMU status {result.exit_status}, "
                   f"{result.seconds:.1f} s)")
        out += ["   | " + line for line in result.console.splitlines()[-20:]]
    found = stretches(result.timeline)
    points = {i: 0 for i in images}
    compared = {i: 0 for i in images}
    for s in segments:
        if s.number not in found:
            out.append(f"   FAIL {s.what()}: not in the boot")
            ok = False
            continue
        problems, n = problems_of_point(build, s.scenario, s.k, s.service, found[s.number])
        compared[s.scenario.image] += n
        points[s.scenario.image] += s.k != 0
        if problems:
            ok = False
            out.append(f"   FAIL {s.what()}:")
            out += [f"     {line}" for line in problems]
        elif verbose:
            out.append(f"   pass {s.what()}: {n} records")
    for i in images:
        out.append(f"   {i}: {points[i]} failure points failed, {compared[i]} records and mailbox bytes compared")
    out.append(f"   one boot of {result.seconds:.1f} s, {len(segments)} images started afresh")
    out.append(f"== Sweep {boot.name}: {'PASS' if ok else 'FAIL'}")
    return BootResult(boot.name, images, points, ok, result.seconds, compared, out)


def print_figures(results, wall):
    print("figures:")
    for image in sorted({i for r in results for i in r.images}):
        mine = [r for r in results if image in r.images]
        print(f"  {image}: {sum(r.points[image] for r in mine)} failure points failed in OVMF, {len(mine)} boots, "
              f"{sum(r.seconds for r in mine):.1f} boot-seconds, {sum(r.records[image] for r in mine)} records "
              f"and mailbox bytes compared")
    print(f"  all: {len(results)} boots, {sum(r.seconds for r in results):.1f} boot-seconds, {wall:.1f} s wall "
          f"with {MAX_BOOTS_AT_ONCE} at once")


# The failure points of the simulator's sweep scenarios this sweep leaves
# out, with why: none. Every scenario of both images runs here on the
# simulator sweep's machine (BootHealthDxe's with a display), each of its
# points in some boot.
LEFT_OUT = {}


def print_cannot(indent):
    for what, why in LEFT_OUT.items():
        print(f"{indent}not failed in OVMF: {what}: {why}")
    if not LEFT_OUT:
        print(f"{indent}not failed in OVMF: none; every failure point of the simulator's sweep scenarios is failed")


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
            print(f"{b.name} {BOOT_TIMEOUT_LISTED[b.parts[0].scenario.image]}")
        return 0
    if args.cannot:
        print_cannot("")
        return 0
    missing = machine.missing_firmware(machine.MachineConfig())
    if missing:
        print(f"SKIP ({missing})")
        return SKIPPED
    swept = swept_services()
    if args.boot:
        result = run_boot(args.build, BOOTS_BY_NAME[args.boot], swept, args.verbose)
        print("\n".join(result.report))
        return 0 if result.passed else 1
    if not args.all:
        parser.error("--boot, --all, --list or --cannot")
    started = time.monotonic()
    with ThreadPoolExecutor(MAX_BOOTS_AT_ONCE) as pool:
        results = []
        for result in pool.map(lambda b: run_boot(args.build, b, swept, args.verbose), BOOTS):
            print("\n".join(result.report))
            results.append(result)
    print_figures(results, time.monotonic() - started)
    print_cannot("  ")
    return 0 if all(r.passed for r in results) else 1


if __name__ == "__main__":
    sys.exit(main())
