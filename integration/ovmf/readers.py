"""Readers of a boot's timeline that several scenarios and reports share:
the words of a report line, a driver's entry and calls, the steps of a
script, the mailbox reports, the keystrokes."""
import re

from integration import mailbox
from integration.facts import HOTKEY_SCAN_CODE

from .timeline import Line

MARK = "mark "  # the line of the script word mark=NAME


def value(text, key, default=None):
    """The word after `key` in a report line, as an int when it is a number."""
    words = text.split()
    for i, w in enumerate(words[:-1]):
        if w == key:
            v = words[i + 1]
            if re.fullmatch(r"0x[0-9A-Fa-f]+|\d+", v):
                return int(v, 0)
            return v
    return default


def named(text, prefix):
    """The first word of a report line that starts with prefix ('event#3')."""
    return next((w for w in text.split() if w.startswith(prefix)), None)


def event_name(text):
    return named(text, "event#")


def driver_of(text):
    """The caller a spy's line names ('... from EcPlatformDxe+0x1A2 ...'); for
    a keyboard double's line, which names none, the image of its notify
    function ('... function EcPlatformDxe+0x..'). A CreateEvent line names
    both, and its function may be another image's or none."""
    m = re.search(r" from (\w+)\+(?:0x|tail)", text) or re.search(r" function (\w+)\+(?:0x|tail)", text)
    return m.group(1) if m else None


def texts(items, prefix=""):
    return [i.text for i in items if hasattr(i, "text") and i.text.startswith(prefix)]


def index_of(items, predicate):
    for i, item in enumerate(items):
        if predicate(item):
            return i
    return None


def entry(tl, image):
    """The items of one driver's entry, and the line that ends it."""
    return tl.between(f"image {image} entry-begin", f"image {image} load"), \
        tl.first(f"image {image} load")


def driver_calls(items, image, service=""):
    """The drivers' firmware service calls the spy reported, as texts."""
    return [t for t in texts(items, "bs " + service) if driver_of(t) == image]


def segments(tl, marker_prefix):
    """The timeline cut at each line starting with marker_prefix: the items
    before each marker back to the previous one, with the marker's text."""
    out, current = [], []
    for item in tl.items:
        if isinstance(item, Line) and item.text.startswith(marker_prefix):
            out.append((item.text, current))
            current = []
        else:
            current.append(item)
    return out, current


def marked_steps(tl):
    """{name: the items after the line 'mark NAME' up to the next mark}, in
    the order the script named them (mark=NAME words)."""
    parts, tail = segments(tl, MARK)
    names = [text[len(MARK):] for text, _ in parts]
    return dict(zip(names, [items for _, items in parts[1:]] + [tail]))


def script_marks(script):
    """The names of a script's mark=NAME words, in order."""
    return [word[len("mark="):] for word in script.split() if word.startswith("mark=")]


def reports(tl, items):
    """The mailbox transactions among items, each with the guard's port
    writes that follow it (the restore of PM1_EN, SMI_EN and GPE0_EN)."""
    return mailbox.transactions(tl.port_writes(mailbox.WATCHED_PORTS, items))


def boot_health_start(tl):
    begin = tl.first("image BootHealthDxe entry-begin")
    return begin.time if begin else 0.0


def hotkey_registrations(items):
    return [t for t in texts(items, "key RegisterKeyNotify") if driver_of(t) == "EcPlatformDxe"]


KEY_BEGIN = f"key press scan {HOTKEY_SCAN_CODE:#x} begin"
KEY_NOTIFIED = f"key press scan {HOTKEY_SCAN_CODE:#x} notified"


def keystrokes(tl):
    """(the line that ends it, the items between its markers) per keystroke of the hotkey."""
    out, current = [], None
    for item in tl.items:
        text = item.text if isinstance(item, Line) else ""
        if text.startswith(KEY_BEGIN):
            current = []
        elif text.startswith(KEY_NOTIFIED) and current is not None:
            out.append((item, current))
            current = None
        elif current is not None:
            current.append(item)
    return out
