"""Each world's driver-visible stream in one order: the calls the image makes
(records.py), the notifications delivered into it with their TPL, and its
port accesses (width, address, value).

In OVMF a port access names no caller. It is the driver's when it falls in
a window of the driver's own code, on a port the drivers use: its entry
(between the harness's entry-begin line and the entry's end), a notify
function the spy called (between its delivered and delivered-end lines) or
a key notify function the keyboard double called (between its delivered
line and the press's line of what it returned). Ports outside that set in
a window are the firmware's (its timer interrupt, say), not the driver's.
"""
import json
import re

from integration.facts import GUARD_PORTS, KBC_PORTS, MAILBOX_PORTS, PM_TIMER_PORT
from integration.ovmf.timeline import Line, PortRead, PortWrite

from .records import Record, from_ovmf_line
from .records import from_simulator_object as call_from_simulator

# Each driver's ports. OVMF's own PS/2 driver polls the 8042 on its timer,
# which can fire inside a window of BootHealthDxe's.
DRIVER_PORTS = {"EcPlatformDxe": KBC_PORTS,
                "BootHealthDxe": frozenset(MAILBOX_PORTS | set(GUARD_PORTS) | {PM_TIMER_PORT})}
BITS_PER_BYTE = 8
NOTIFY, KEY_NOTIFY = "notify", "key-notify"
PORT_KINDS = ("port-read", "port-write")

ENTRY_BEGIN = re.compile(r"^image (?P<image>\w+) entry-begin$")
ENTRY_END = re.compile(r"^image (?P<image>\w+) load \S+ start ")
DELIVERED_EVENT = re.compile(r"^delivered event#(?P<event>\d+) into (?P<image>\w+) tpl (?P<tpl>\d+)$")
DELIVERED_EVENT_END = re.compile(r"^delivered-end event#\d+$")
DELIVERED_KEY = re.compile(r"^delivered key on (?P<keyboard>\w+ \d+) into (?P<image>\w+) tpl (?P<tpl>\d+)$")
KEY_RETURNED = re.compile(r"^key press scan \S+ notify \w+ \d+ returns ")


def port_record(kind, image, port, width_bits, value, raw):
    return Record(kind, "port", image, None, {"port": port, "width": width_bits, "value": value}, None, None, raw)


def _window_change(text, driver):
    """+1 where a window of driver's code opens, -1 where one closes, 0 else;
    with the notification record a delivery is."""
    m = DELIVERED_EVENT.match(text)
    if m:
        return 1, Record(NOTIFY, NOTIFY, m["image"], None, {"event": f"event#{m['event']}"}, None, int(m["tpl"]),
                         text)
    m = DELIVERED_KEY.match(text)
    if m:
        return 1, Record(KEY_NOTIFY, KEY_NOTIFY, m["image"], None, {"keyboard": m["keyboard"]}, None,
                         int(m["tpl"]), text)
    m = ENTRY_BEGIN.match(text)
    if m and m["image"] == driver:
        return 1, None
    if DELIVERED_EVENT_END.match(text) or KEY_RETURNED.match(text):
        return -1, None
    m = ENTRY_END.match(text)
    if m and m["image"] == driver:
        return -1, None
    return 0, None


def from_ovmf(timeline, driver):
    """Every driver-visible record of a boot's timeline, in order."""
    out, depth = [], 0
    for item in timeline.items:
        if isinstance(item, Line):
            change, delivery = _window_change(item.text, driver)
            depth = max(0, depth + change)
            record = delivery or from_ovmf_line(item.text, driver)
            if record is not None:
                out.append(record)
        elif depth and item.port in DRIVER_PORTS.get(driver, ()) and isinstance(item, (PortRead, PortWrite)):
            kind = "port-read" if isinstance(item, PortRead) else "port-write"
            bits = item.size * BITS_PER_BYTE
            raw = f"{kind} {item.port:#x} size {item.size} value {item.value:#x} ({item.device})"
            # QEMU traces a read of a port no device claims as 64 bits of ones; the
            # processor hands the driver only the access's width of them.
            out.append(port_record(kind, driver, item.port, bits, item.value & ((1 << bits) - 1), raw))
    return out


def from_simulator_object(j):
    kind = j.get("kind")
    if kind in PORT_KINDS:
        return port_record(kind, j.get("image", ""), j["address"], j["width"], j["value"], j.get("line", ""))
    if kind == NOTIFY:
        return Record(NOTIFY, NOTIFY, j.get("image", ""), None, {"event": f"event@{j.get('event', 0):#x}"}, None,
                      j.get("tpl"), j.get("line", ""))
    if kind == KEY_NOTIFY:
        return Record(KEY_NOTIFY, KEY_NOTIFY, j.get("image", ""), None, {"keyboard": j.get("text", "")}, None,
                      j.get("tpl"), j.get("line", ""))
    return call_from_simulator(j)


def from_simulator(json_lines):
    return [from_simulator_object(json.loads(line)) for line in json_lines if line.strip()]
