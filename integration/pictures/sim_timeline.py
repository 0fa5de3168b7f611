"""Draws a simulator scene's trace (JSON lines, as bench/scenario_trace
writes them) as the main job's boot picture, in virtual time: the entry's
span, each EC mailbox transaction with its code and duration, the waits
between its bytes, the SMI-source guard's save-to-restore window, the
five-second check's arming and firing, the pause and resume signals.

    build/bench/scenario_trace absent-ec > absent.jsonl
    python3 -m integration.pictures.sim_timeline absent.jsonl build/absent-ec-timeline.svg
"""
import argparse
import json
import os
import sys

from . import events, from_simulator, svg


class BadTrace(Exception):
    pass


def read(path):
    """The trace's objects; BadTrace names the first line that is not one."""
    out = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            if not line.strip():
                continue
            try:
                entry = json.loads(line)
            except ValueError as e:
                raise BadTrace(f"line {number} is not JSON ({e})")
            if not isinstance(entry, dict) or not {"kind", "image", "time_ns"} <= set(entry):
                raise BadTrace(f"line {number} is not a trace entry (kind, image, time_ns)")
            out.append(entry)
    return out


def trace_events(path):
    entries = read(path)
    try:
        return events.build(from_simulator.records(entries))
    except (KeyError, IndexError, TypeError) as e:
        raise BadTrace(f"an entry lacks a field the picture reads ({e!r})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("trace", help="the scene's trace as JSON lines")
    parser.add_argument("out", help="the SVG to write")
    parser.add_argument("--title", default="")
    args = parser.parse_args()
    try:
        found = trace_events(args.trace)
    except (OSError, BadTrace) as e:
        print(f"{args.trace}: {e}", file=sys.stderr)
        return 1
    if not found:
        print(f"{args.trace}: no entry, mailbox or check in the trace", file=sys.stderr)
        return 1
    title = args.title or f"{os.path.basename(args.trace)}: the simulator's trace, ms of virtual time"
    with open(args.out, "w") as f:
        f.write(svg.render(found, title))
    for e in found:
        print(f"{e.lane:17s} {e.start_ms:10.3f} ms  {e.label}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
