"""Draws a boot as an SVG timeline from a plain list of events, whatever
recorded them (QEMU's trace of an OVMF boot, or the simulator's trace of a
scenario in virtual time): one lane per row, spans as boxes with their
label, instants as marks, a time axis in milliseconds.

    python3 -m integration.pictures.svg EVENTS.json OUT.svg [--title TEXT]

EVENTS.json: [{"lane": "BootHealthDxe", "kind": "entry", "start_ms": 5012.3,
"end_ms": 5017.1, "label": "entry"}, ...]; end_ms equal to start_ms (or
missing) makes an instant.
"""
import argparse
import html
import json
import math

from .events import Event

BOX_HEIGHT = 14
LABEL_ROW = 13
LANE_PAD = 8
LEFT = 170      # room for the lane names
RIGHT = 30
WIDTH = 1500
MIN_BOX = 3     # px: a transaction of 30 us still shows
CHAR_WIDTH = 6.2  # px of an 11 px sans-serif character, to keep labels apart
KIND_COLOURS = {
    "entry": "#4c78a8", "mailbox": "#f58518", "guard": "#e45756", "check": "#72b7b2",
    "pause": "#b279a2", "resume": "#54a24b", "smi": "#eeca3b", "ecdt": "#9d755d", "kernel": "#bab0ac",
    "wait": "#d8b5a5",
}


def tick_step(span_ms):
    raw = span_ms / 10
    power = 10 ** math.floor(math.log10(raw)) if raw > 0 else 1
    return next(m * power for m in (1, 2, 5, 10) if m * power >= raw)


def render(events, title="", panels=None):
    """The SVG text for events (Event objects or dicts with the same keys).
    panels: [(heading, first_ms, last_ms)], each drawn with every lane and
    its own axis; by default one panel over the whole boot."""
    events = [e if isinstance(e, Event) else Event(**e) for e in events]
    lanes = list(dict.fromkeys(e.lane for e in events))
    if panels is None:
        last = max((e.last_ms for e in events), default=1.0)
        panels = [("", min(0.0, min((e.start_ms for e in events), default=0.0)), last)]
    # The legend has its own row under the title, which may be long.
    legend, x = [], 10
    for kind, colour in KIND_COLOURS.items():
        if any(e.kind == kind for e in events):
            legend.append(f'<rect x="{x}" y="30" width="10" height="10" fill="{colour}"/>'
                          f'<text x="{x + 14}" y="39">{kind}</text>')
            x += 72
    out, y = [], 50
    for heading, first_ms, last_ms in panels:
        part, y = panel(events, lanes, heading, first_ms, last_ms, y)
        out += part
    return "\n".join([f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{y + 10}" '
                      f'font-family="sans-serif" font-size="11">',
                      f'<rect width="{WIDTH}" height="{y + 10}" fill="white"/>',
                      f'<text x="10" y="22" font-size="15" font-weight="bold">{html.escape(title)}</text>',
                      *legend, *out, "</svg>"])


def panel(events, lanes, heading, first_ms, last_ms, y):
    """One panel's elements from height y on, and the height after it."""
    # A margin on the right for the labels of the last events.
    scale = (WIDTH - LEFT - RIGHT) / max((last_ms - first_ms) * 1.08, 1e-3)

    def x(ms):
        return LEFT + (ms - first_ms) * scale

    shown = [e for e in events if e.last_ms >= first_ms and e.start_ms <= last_ms]
    out = []
    if heading:
        y += 18
        out.append(f'<text x="10" y="{y}" font-size="13" font-weight="bold">{html.escape(heading)}</text>')
    y += 10
    top = y
    for row, lane in enumerate(lanes):
        in_lane = sorted((e for e in shown if e.lane == lane), key=lambda e: e.start_ms)
        placed = place_labels(in_lane, x)
        box_rows = stack_boxes(in_lane)
        boxes = (max(box_rows.values(), default=0) + 1) * (BOX_HEIGHT + 2)
        rows = max((r for _, r in placed), default=0) + 1
        height = boxes + rows * LABEL_ROW + 2 * LANE_PAD
        fill = "#f4f4f4" if row % 2 == 0 else "#ffffff"
        out.append(f'<rect x="0" y="{y}" width="{WIDTH}" height="{height}" fill="{fill}"/>')
        out.append(f'<text x="10" y="{y + LANE_PAD + BOX_HEIGHT - 3}" font-weight="bold">{html.escape(lane)}</text>')
        for e, label_row in placed:
            out.append(draw(e, x, y + LANE_PAD + box_rows[id(e)] * (BOX_HEIGHT + 2), y + LANE_PAD + boxes,
                            label_row, first_ms, last_ms))
        y += height
    step = tick_step(last_ms - first_ms)
    tick = math.ceil(first_ms / step) * step
    while tick <= last_ms * 1.08 + 1e-9 and x(tick) <= WIDTH - RIGHT:
        out.insert(0, f'<line x1="{x(tick):.1f}" y1="{top}" x2="{x(tick):.1f}" y2="{y + 4}" stroke="#ddd"/>')
        out.append(f'<text x="{x(tick):.1f}" y="{y + 16}" text-anchor="middle">{tick:g}</text>')
        tick += step
    out.append(f'<text x="{LEFT - 10}" y="{y + 16}" text-anchor="end">ms</text>')
    return out, y + 24


def label_span(e, x):
    """Where an event's label lies: right of its start, or left of it when
    it would run off the picture."""
    left, width = x(e.start_ms), len(e.label) * CHAR_WIDTH + 8
    return (left, left + width) if left + width <= WIDTH else (left - width, left)


def place_labels(lane_events, x):
    """[(event, label row)]: each label on the first row where it does not
    run into the previous label."""
    row_ends, placed = [], []
    for e in lane_events:
        begin, end = label_span(e, x)
        row = next((r for r, last in enumerate(row_ends) if last <= begin), len(row_ends))
        if row == len(row_ends):
            row_ends.append(0)
        row_ends[row] = end
        placed.append((e, row))
    return placed


def stack_boxes(lane_events):
    """{id(event): box row}: spans that overlap in time go on rows of their own."""
    row_ends, rows = [], {}
    for e in lane_events:
        row = next((r for r, end in enumerate(row_ends) if end < e.start_ms), len(row_ends))
        if row == len(row_ends):
            row_ends.append(0.0)
        row_ends[row] = e.last_ms
        rows[id(e)] = row
    return rows


def draw(e, x, box_y, labels_y, label_row, first_ms, last_ms):
    colour = KIND_COLOURS.get(e.kind, "#888")
    label_y = labels_y + LABEL_ROW * (label_row + 1) - 2
    tip = html.escape(f"{e.lane}: {e.label} at {e.start_ms:.3f} ms" +
                      ("" if e.instant else f" for {e.end_ms - e.start_ms:.3f} ms"))
    left = x(max(e.start_ms, first_ms))
    if e.instant:
        shape = (f'<line x1="{left:.1f}" y1="{box_y - 2}" x2="{left:.1f}" y2="{box_y + BOX_HEIGHT + 2}" '
                 f'stroke="{colour}" stroke-width="3"/>')
    else:
        width = max((min(e.end_ms, last_ms) - max(e.start_ms, first_ms)) * (x(1) - x(0)), MIN_BOX)
        shape = (f'<rect x="{left:.1f}" y="{box_y}" width="{width:.1f}" height="{BOX_HEIGHT}" '
                 f'fill="{colour}" fill-opacity="0.85"/>')
    tick = f'<line x1="{left:.1f}" y1="{box_y + BOX_HEIGHT}" x2="{left:.1f}" y2="{label_y - 9}" stroke="#999"/>'
    anchor = "start" if label_span(e, x)[0] >= x(e.start_ms) else "end"
    return (f'<g><title>{tip}</title>{shape}{tick if label_row else ""}'
            f'<text x="{left:.1f}" y="{label_y}" text-anchor="{anchor}">{html.escape(e.label)}</text></g>')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("events")
    parser.add_argument("out")
    parser.add_argument("--title", default="")
    args = parser.parse_args()
    with open(args.events) as f:
        events = json.load(f)
    with open(args.out, "w") as f:
        f.write(render(events, args.title))


if __name__ == "__main__":
    main()
