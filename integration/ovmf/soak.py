"""The OVMF soak: the drivers' repeated work in one boot of the real firmware
on the harness path, and the image's resources after the first round
against those after the last. The resources are replayed from the records
of the image's own calls (those the differential check reads from the same
reports), up to the mark that ends a round:

- pool: blocks from AllocatePool (their size) and handle buffers from
  LocateHandleBuffer (count handles of 8 bytes), less those FreePool gave back;
- events: created less closed;
- notifications: RegisterProtocolNotify registrations on events still open;
- key registrations: RegisterKeyNotify with a notify function in the image,
  less UnregisterKeyNotify calls (on this path only drivers make them).

Each soak also checks that every round's reports came in the order the
driver promises. Prints one row per soak, as bench/soak does for the
simulator, and exits non-zero when a resource grew, a report came out of
order or a boot did not finish.

    python3 -m integration.ovmf.soak --build build [--keys N] [--pairs N] [--keep DIR]
"""
import argparse
import os
import sys
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from typing import Callable

from integration.differential import records
from integration.facts import CODE_STARTED, CODES_NOTHING_FOUND, HOTKEY_SCAN_CODE, HOTKEY_SMI_COMMAND, HOTKEY_SMI_DATA
from integration.ovmf import machine
from integration.ovmf.readers import hotkey_registrations, reports
from integration.ovmf.records import Record
from integration.ovmf.timeline import match

HANDLE_BYTES = 8  # an EFI_HANDLE on x64: a handle buffer holds count of them
HARNESS_SCRIPT_CAPACITY = 8191  # MaxScript of the harness, less its end byte: a longer script is cut
FIRST_MARK = "soak"  # after the setup words, before the first round
ROUND_MARK = "round-"  # round-N after the words of round N
RESUME_ROUND_MS = 6000  # a resume arms the five-second check; a round waits a little longer
KEY_REGISTER_MEMBER = "TextInputEx.RegisterKeyNotify"
BOOT_MARGIN = 120  # seconds of firmware start-up and slack beyond the script's waits
TRACKED_CALLS = ("AllocatePool", "LocateHandleBuffer", "FreePool", "CreateEvent", "CloseEvent",
                 "RegisterProtocolNotify")


@dataclass(frozen=True)
class Resources:
    pool_bytes: int = 0
    pool_blocks: int = 0
    events: int = 0
    notifications: int = 0
    key_registrations: int = 0

    def text(self):
        return (f"pool {self.pool_bytes} B in {self.pool_blocks}, events {self.events}, "
                f"notifications {self.notifications}, keys {self.key_registrations}")


class Holdings:
    """What one image holds in the firmware, replayed from the records of its calls."""

    def __init__(self, image):
        self.image = image
        self.pool = {}            # pool#N -> bytes
        self.events = set()       # event#N
        self.notifications = {}   # event#N -> live registrations on it
        self.keys = 0
        self.untracked = []       # reports the replay cannot account for

    def take(self, report):
        if report.kind == "key.UnregisterKeyNotify":
            self.keys -= 1
            return
        record = records.from_ovmf_report(report, self.image)
        if record is None:
            # A call the replay counts whose report no record reads would go unseen.
            if report.kind in TRACKED_CALLS and report.image == self.image:
                self.untracked.append(str(report))
            return
        text = str(report)
        if record.status != 0:
            return
        if record.member == KEY_REGISTER_MEMBER:
            # The keyboard double names the notify function's image, not a caller.
            if report.image == self.image:
                self.keys += 1
            return
        if record.image != self.image:
            return
        pool, event = record.args.get("pool"), record.args.get("event")
        if record.member == "AllocatePool":
            self.hold_pool(text, pool, record.args["size"])
        elif record.member == "LocateHandleBuffer" and record.args["count"]:
            self.hold_pool(text, pool, record.args["count"] * HANDLE_BYTES)
        elif record.member == "FreePool":
            if self.pool.pop(pool, None) is None:
                self.untracked.append(text)
        elif record.member == "CreateEvent":
            if not event:
                self.untracked.append(text)
            self.events.add(event)
        elif record.member == "CloseEvent":
            if event not in self.events:
                self.untracked.append(text)
            self.events.discard(event)
            self.notifications.pop(event, None)
        elif record.member == "RegisterProtocolNotify":
            self.notifications[event] = self.notifications.get(event, 0) + 1

    def hold_pool(self, text, name, size):
        # pool#0 (a record's 0): the spy's table was full, so its free could not be matched.
        if not name or name in self.pool:
            self.untracked.append(text)
        self.pool[name] = size

    def now(self):
        return Resources(sum(self.pool.values()), len(self.pool), len(self.events),
                         sum(n for e, n in self.notifications.items() if e in self.events), self.keys)


def resources_at_marks(tl, image, marks):
    """{mark name: the image's Resources at that mark}, and the untracked reports."""
    held, found = Holdings(image), {}
    for item in tl.records:
        if item.kind == "mark" and item["name"] in marks:
            found[item["name"]] = held.now()
        else:
            held.take(item)
    return found, held.untracked


def rounds_of(tl, count):
    """The items of each round, from the mark before it to its own; None for a round whose mark is missing."""
    ends = {f"{ROUND_MARK}{n}": n for n in range(1, count + 1)}
    out, current = {}, None
    for item in tl.items:
        if match("mark")(item):
            name = item["name"]
            if name in ends and current is not None:
                out[ends[name]] = current
            if name == FIRST_MARK or name in ends:
                current = []
        elif current is not None:
            current.append(item)
    return [out.get(n) for n in range(1, count + 1)]


def setup_items(tl):
    """The items before the first round's mark."""
    out = []
    for item in tl.items:
        if match("mark", name=FIRST_MARK)(item):
            return out
        out.append(item)
    return None


# ------------------------------------------------------------------ the order of each round's reports

def keystroke_problem(tl, items):
    """Why one keystroke round is out of order, or None: one press of the
    hotkey, one notification that returns success, and within it exactly
    one SMI 0xA5 with data 1."""
    lines = [i for i in items if isinstance(i, Record)]
    begins = [i for i, r in enumerate(lines) if r.is_("key.press-begin", scan=HOTKEY_SCAN_CODE)]
    ends = [i for i, r in enumerate(lines) if r.is_("key.press-notified", scan=HOTKEY_SCAN_CODE)]
    if len(begins) != 1 or len(ends) != 1 or begins[0] > ends[0]:
        return f"keystrokes in the round: {len(begins)} begun, {len(ends)} ended"
    inside = lines[begins[0] + 1:ends[0]]
    triggers = [r for r in inside if r.kind == "smm.Trigger"]
    if [(r["command"], r["data"]) for r in triggers] != [(HOTKEY_SMI_COMMAND, HOTKEY_SMI_DATA)]:
        return f"SMIs of the keystroke: {[str(r) for r in triggers]}"
    if lines[ends[0]]["notified"] != 1 or any(r["returns"] != 0 for r in inside if r.kind == "key.press-notify"):
        return f"the keystroke's notification: {[str(r) for r in inside + [lines[ends[0]]]]}"
    outside = [str(r) for i, r in enumerate(lines) if r.kind == "smm.Trigger" and not begins[0] < i < ends[0]]
    return f"SMIs outside the keystroke: {outside}" if outside else None


def codes_problem(tl, items, expected):
    """Why the mailbox reports among items are not expected, in order and well formed, or None."""
    found = reports(tl, items)
    codes = [t.code for t in found]
    if codes != expected:
        return f"codes {codes}, expected {expected}"
    bad = [t.code for t in found if not t.well_formed()]
    return f"malformed reports of codes {bad}" if bad else None


# ------------------------------------------------------------------ the soaks

@dataclass
class Soak:
    name: str
    image: str
    setup: str            # the words before the first round
    round_words: str      # the words of one round
    round_problem: Callable  # (timeline, items of a round) -> why it is out of order, or None
    setup_problem: Callable  # (timeline, items before the first round) -> why the setup went wrong, or None
    round_ms: int = 0     # the waits of one round
    setup_ms: int = 0
    config: machine.MachineConfig = None

    def script(self, rounds):
        words = [self.setup, f"mark={FIRST_MARK}"]
        for n in range(1, rounds + 1):
            words += [self.round_words, f"mark={ROUND_MARK}{n}"]
        return " ".join(words)

    def timeout(self, rounds):
        return BOOT_MARGIN + (self.setup_ms + rounds * self.round_ms) / 1000


def keys_registered_once(tl, items):
    registered = hotkey_registrations(items)
    return None if len(registered) == 1 else \
        f"key registrations before the first keystroke: {[str(r) for r in registered]}"


def started_then_paused(tl, items):
    # The start's code 0, then the first pause's; the start timer expires paused.
    return codes_problem(tl, items, [CODE_STARTED, CODE_STARTED])


KEYSTROKES = Soak(
    "EcPlatformDxe keystrokes", "EcPlatformDxe",
    "platform acpi smm keyboard=both watch-keyboards start=EcPlatformDxe", "key",
    keystroke_problem, keys_registered_once)

# The first pause at one second, the start timer expiring paused at five;
# then each round a pause (which changes nothing now) and a resume, whose
# check reports 3, 4 and 5 on a machine with neither a display nor storage.
PAUSE_AND_RESUME = Soak(
    "BootHealthDxe pause and resume", "BootHealthDxe",
    f"start=BootHealthDxe wait=1000 pause wait={RESUME_ROUND_MS}", f"pause resume wait={RESUME_ROUND_MS}",
    lambda tl, items: codes_problem(tl, items, list(CODES_NOTHING_FOUND)), started_then_paused,
    round_ms=RESUME_ROUND_MS, setup_ms=1000 + RESUME_ROUND_MS)


@dataclass
class Outcome:
    soak: Soak
    rounds: int
    first: Resources = None
    last: Resources = None
    problems: list = None     # why the soak cannot be judged or went wrong, before any round
    disorder: str = None      # the first round out of order, and why
    seconds: float = 0.0      # the boot, QEMU included
    guest_seconds: float = 0.0  # from the driver's start to the last round's mark
    lines: int = 0            # reports of the boot

    def steady(self):
        return self.first is not None and self.first == self.last

    def good(self):
        return self.steady() and self.disorder is None and not self.problems


def judge(soak, rounds, boot):
    out = Outcome(soak, rounds, problems=[], seconds=boot.seconds, lines=len(boot.timeline.records))
    tl = boot.timeline
    if not boot.passed:
        out.problems.append(f"the harness did not finish the script (QEMU status {boot.exit_status})")
        return out
    last_mark = f"{ROUND_MARK}{rounds}"
    marks, untracked = resources_at_marks(tl, soak.image, {f"{ROUND_MARK}1", last_mark})
    out.first, out.last = marks.get(f"{ROUND_MARK}1"), marks.get(last_mark)
    if untracked:
        out.problems.append(f"{len(untracked)} calls the replay cannot account for, the first: {untracked[0]}")
    start, end = tl.first("image.entry-begin", image=soak.image), tl.first("mark", name=last_mark)
    if start and end:
        out.guest_seconds = end.time - start.time
    before = setup_items(tl)
    why = soak.setup_problem(tl, before) if before is not None else "no mark before the first round"
    if why:
        out.problems.append(f"before the first round: {why}")
    for n, items in enumerate(rounds_of(tl, rounds), 1):
        why = "its mark is missing" if items is None else soak.round_problem(tl, items)
        if why:
            out.disorder = f"round {n}: {why}"
            break
    return out


def run(build, soak, rounds, keep=None):
    script = soak.script(rounds)
    if len(script) > HARNESS_SCRIPT_CAPACITY:
        raise SystemExit(f"soak: {rounds} rounds make a script of {len(script)} bytes, more than the harness's "
                         f"{HARNESS_SCRIPT_CAPACITY}")
    keep_dir = os.path.join(keep, soak.image) if keep else None
    boot = machine.boot(os.path.join(build, "HarnessApp.efi"), [os.path.join(build, f"{soak.image}.efi")], script,
                        soak.config, soak.timeout(rounds), keep_dir)
    return judge(soak, rounds, boot)


ROW = "{:<30} {:>7}  {:<58} {:<58} {:<6} {:<8} {:>9} {:>9} {:>7}"


def print_row(o):
    print(ROW.format(o.soak.name, o.rounds, o.first.text() if o.first else "-", o.last.text() if o.last else "-",
                     "same" if o.steady() else "GROWN", "yes" if o.disorder is None and not o.problems else "NO",
                     f"{o.guest_seconds:.1f} s", f"{o.seconds:.1f} s", o.lines))
    for why in o.problems + ([o.disorder] if o.disorder else []):
        print(f"  {o.soak.name}: {why}")


def rounds_argument(text):
    n = int(text) if text.isdigit() else 0
    if not 1 <= n <= 1000:
        raise argparse.ArgumentTypeError(f"{text} is not a number of rounds from 1 to 1000")
    return n


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="folder with HarnessApp.efi and the driver images")
    parser.add_argument("--keys", type=rounds_argument, default=200, help="keystrokes of the hotkey")
    parser.add_argument("--pairs", type=rounds_argument, default=50, help="pause and resume pairs")
    parser.add_argument("--keep", help="keep each boot's trace and console in a folder of this one")
    args = parser.parse_args()
    missing = machine.missing_firmware(machine.MachineConfig())
    if missing:
        print(f"soak: {missing}", file=sys.stderr)
        return 77
    plan = [(KEYSTROKES, args.keys), (PAUSE_AND_RESUME, args.pairs)]
    # Two boots at once: the keystrokes finish well within the pairs' waits.
    with ThreadPoolExecutor(max_workers=len(plan)) as pool:
        outcomes = list(pool.map(lambda p: run(args.build, *p, args.keep), plan))
    print(ROW.format("OVMF soak", "rounds", "after the first round", "after the last round", "steady", "in order",
                     "guest", "boot", "lines"))
    for o in outcomes:
        print_row(o)
    return 0 if all(o.good() for o in outcomes) else 1


if __name__ == "__main__":
    sys.exit(main())
