"""Each world's driver-visible stream in one order: the calls the image makes
(records.py), the notifications delivered into it with their TPL, and its
port accesses (width, address, value).

In OVMF a port access names no caller. It is the driver's when it falls in
a window of the driver's own code, on a port the drivers use: its entry
(between the harness's image.entry-begin and image.done reports), a notify
function the spy called (between its delivered.event and delivered.event-end
reports) or a key notify function the keyboard double called (between its
delivered.key report and the press's key.press-notify of what it returned). Ports outside that set in
a window are the firmware's (its timer interrupt, say), not the driver's.
"""
import json

from integration.facts import GUARD_PORTS, KBC_PORTS, MAILBOX_PORTS, PM_TIMER_PORT
from integration.ovmf.records import Record as Report
from integration.ovmf.timeline import PortRead, PortWrite

from .records import Record, fold_table_bytes, from_ovmf_report
from .records import from_simulator_object as call_from_simulator

# Each driver's ports. OVMF's own PS/2 driver polls the 8042 on its timer,
# which can fire inside a window of BootHealthDxe's.
DRIVER_PORTS = {"EcPlatformDxe": KBC_PORTS,
                "BootHealthDxe": frozenset(MAILBOX_PORTS | set(GUARD_PORTS) | {PM_TIMER_PORT})}
BITS_PER_BYTE = 8
NOTIFY, KEY_NOTIFY = "notify", "key-notify"
PORT_KINDS = ("port-read", "port-write")


def port_record(kind, image, port, width_bits, value, raw):
    return Record(kind, "port", image, None, {"port": port, "width": width_bits, "value": value}, None, None, raw)


def _window_change(report, driver):
    """+1 where a window of driver's code opens, -1 where one closes, 0 else;
    with the notification record a delivery is."""
    if report.kind == "delivered.event":
        return 1, Record(NOTIFY, NOTIFY, report["image"], None, {"event": f"event#{report['event']}"}, None,
                         report["tpl"], str(report))
    if report.kind == "delivered.key":
        return 1, Record(KEY_NOTIFY, KEY_NOTIFY, report["image"], None,
                         {"keyboard": f"{report['keyboard']} {report['number']}"}, None, report["tpl"], str(report))
    if report.is_("image.entry-begin", image=driver):
        return 1, None
    if report.kind in ("delivered.event-end", "key.press-notify") or report.is_("image.done", image=driver):
        return -1, None
    return 0, None


def from_ovmf(timeline, driver):
    """Every driver-visible record of a boot's timeline, in order."""
    out, depth = [], 0
    for item in timeline.items:
        if isinstance(item, Report):
            if fold_table_bytes(item, out):
                continue
            change, delivery = _window_change(item, driver)
            depth = max(0, depth + change)
            record = delivery or from_ovmf_report(item, driver)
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
