#!/usr/bin/env python3
"""Draws a simulator scene's trace (JSON lines, as bench/scenario_trace
writes them) as the main job's boot picture, in virtual time: the entry's
span, each EC mailbox transaction with its code and duration, the waits
between its bytes, the SMI-source guard's save-to-restore window, the
five-second check's arming and firing, the pause and resume signals.

    build/bench/scenario_trace absent-ec > absent.jsonl
    scripts/sim-timeline.py absent.jsonl build/absent-ec-timeline.svg
"""
import argparse
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import timeline_svg  # noqa: E402
from timeline_svg import Event  # noqa: E402

MAILBOX_COMMAND, MAILBOX_DATA = 0x258, 0x257
MAILBOX_RESET = 0xFF  # the command byte every transaction starts with
GUARD_PORTS = {0x1802, 0x1830, 0x189C}  # PM1_EN, SMI_EN, GPE0_EN: read at the save, written at the restore
FIVE_SECONDS = 50_000_000  # SetTimer's trigger, in 100 ns units
SHOWN_WAIT_NS = 1_000_000  # a gap between two mailbox bytes worth a box of its own
SIGNALS = {"073E7E01-2611-4E85-B896-A3B6767CBA00": "pause", "B9B038B0-E2B6-4AAB-9435-4165ECFED032": "resume"}
CODE_MEANING = {0: "started", 3: "no display", 4: "no storage", 5: "neither"}


def ms(entry):
    return entry["time_ns"] / 1e6


def entry_spans(entries):
    """An entry lasts from its start to the image's last entry before the
    scene acts again."""
    out = []
    for i, e in enumerate(entries):
        if e["kind"] != "start":
            continue
        image, end = e["text"], e
        for later in entries[i + 1:]:
            if later["image"] == "":
                break
            if later["image"] == image:
                end = later
        out.append(Event(image, "entry", ms(e), ms(end), f"entry {ms(end) - ms(e):.3f} ms"))
    return out


def transactions(entries):
    """[(mailbox writes, the guard's save reads before them, its restore writes after)]."""
    out, saves = [], []
    for e in entries:
        port = e.get("address")
        if e["kind"] == "port-read" and port in GUARD_PORTS:
            saves.append(e)
        elif e["kind"] == "port-write" and port in (MAILBOX_COMMAND, MAILBOX_DATA):
            if (port == MAILBOX_COMMAND and e["value"] == MAILBOX_RESET) or not out:
                out.append(([], saves, []))
                saves = []
            out[-1][0].append(e)
        elif e["kind"] == "port-write" and port in GUARD_PORTS and out:
            out[-1][2].append(e)
    return out


def mailbox_events(entries):
    out = []
    for writes, saves, restores in transactions(entries):
        first, last = writes[0], writes[-1]
        code = last["value"]
        out.append(Event("EC mailbox", "mailbox", ms(first), ms(last),
                         f"code {code} ({CODE_MEANING.get(code, '?')}) {ms(last) - ms(first):.3f} ms"))
        start = saves[0] if saves else first
        end = restores[-1] if restores else last
        # Where the seconds go: the waits before each byte and before the restore.
        steps = [(start, "")] + [(w, f"{w['value']:#04x} to {w['address']:#x}") for w in writes]
        steps += [(restores[0], "the restore")] if restores else []
        for (before, _), (after, what) in zip(steps, steps[1:]):
            if after["time_ns"] - before["time_ns"] >= SHOWN_WAIT_NS:
                out.append(Event("Mailbox waits", "wait", ms(before), ms(after),
                                 f"{(after['time_ns'] - before['time_ns']) / 1e9:.2f} s, then {what}"))
        out.append(Event("SMI-source guard", "guard", ms(start), ms(end), f"save to restore {ms(end) - ms(start):.3f} ms"))
    return out


def check_events(entries):
    out = []
    calls = [e for e in entries if e["kind"] == "call"]
    for arming in calls:
        if arming.get("service") != "SetTimer" or FIVE_SECONDS not in arming.get("args", []):
            continue
        closed = next((c for c in calls if c.get("service") == "CloseEvent" and c.get("event") == arming["event"]
                       and c["seq"] > arming["seq"]), None)
        end = closed or arming
        label = f"five-second check to +{(end['time_ns'] - arming['time_ns']) / 1e9:.2f} s" if closed \
            else "five-second check armed"
        out.append(Event("Boot check", "check", ms(arming), ms(end), label))
    for e in entries:
        if e["kind"] == "install" and e.get("guid") in SIGNALS:
            name = SIGNALS[e["guid"]]
            out.append(Event("Boot check", name, ms(e), None, name))
    return out


def events(entries):
    return entry_spans(entries) + mailbox_events(entries) + check_events(entries)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("trace", help="the scene's trace as JSON lines")
    parser.add_argument("out", help="the SVG to write")
    parser.add_argument("--title", default="")
    args = parser.parse_args()
    with open(args.trace) as f:
        entries = [json.loads(line) for line in f if line.strip()]
    found = events(entries)
    if not found:
        print(f"{args.trace}: no entry, mailbox or check in the trace", file=sys.stderr)
        return 1
    title = args.title or f"{os.path.basename(args.trace)}: the simulator's trace, ms of virtual time"
    with open(args.out, "w") as f:
        f.write(timeline_svg.render(found, title))
    for e in found:
        print(f"{e.lane:17s} {e.start_ms:10.3f} ms  {e.label}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
