"""Readers of a boot's timeline that several scenarios and reports share: a
driver's entry and calls, the steps of a script, the mailbox reports, the
keystrokes. They read the records' kinds and fields only."""
from integration import mailbox
from integration.facts import HOTKEY_SCAN_CODE

from .records import Record
from .timeline import match

SPY_KINDS = ("AllocatePool", "FreePool", "CreateEvent", "SetTimer", "CloseEvent", "RegisterProtocolNotify",
             "LocateHandleBuffer", "LocateProtocol", "GetVariable")


def records(items, kind=None, **fields):
    """The records among items, of kind with these field values when given."""
    return [i for i in items if isinstance(i, Record) and (kind is None or i.is_(kind, **fields))]


def index_of(items, predicate):
    for i, item in enumerate(items):
        if predicate(item):
            return i
    return None


def entry(tl, image):
    """The items of one driver's entry, and the record that ends it (its
    load's failure, or its entry's end)."""
    def ends(item):
        return match("image.done", image=image)(item) or match("image.load-failed", image=image)(item)
    done = next((r for r in tl.records if ends(r)), None)
    return tl.between(match("image.entry-begin", image=image), ends), done


def driver_calls(items, image, service=None, **fields):
    """The drivers' firmware service calls the spy reported: every kind of
    them, or service's with these field values."""
    kinds = SPY_KINDS if service is None else (service,)
    return [r for r in records(items) if r.kind in kinds and r.is_(r.kind, **fields) and r.image == image]


def segments(tl, is_marker):
    """The timeline cut at each record that is_marker holds for: the items
    before each marker back to the previous one, with the marker."""
    out, current = [], []
    for item in tl.items:
        if is_marker(item):
            out.append((item, current))
            current = []
        else:
            current.append(item)
    return out, current


def marked_steps(tl):
    """{name: the items after the record of the script word mark=NAME up to
    the next mark}, in the order the script named them."""
    parts, tail = segments(tl, match("mark"))
    names = [marker["name"] for marker, _ in parts]
    return dict(zip(names, [items for _, items in parts[1:]] + [tail]))


def script_marks(script):
    """The names of a script's mark=NAME words, in order."""
    return [word[len("mark="):] for word in script.split() if word.startswith("mark=")]


def reports(tl, items):
    """The mailbox transactions among items, each with the guard's port
    writes that follow it (the restore of PM1_EN, SMI_EN and GPE0_EN)."""
    return mailbox.transactions(tl.port_writes(mailbox.WATCHED_PORTS, items))


def boot_health_start(tl):
    begin = tl.first("image.entry-begin", image="BootHealthDxe")
    return begin.time if begin else 0.0


def hotkey_registrations(items):
    return [r for r in records(items, "key.RegisterKeyNotify") if r.image == "EcPlatformDxe"]


def keystrokes(tl):
    """(the record that ends it, the items between its markers) per keystroke of the hotkey."""
    out, current = [], None
    for item in tl.items:
        if match("key.press-begin", scan=HOTKEY_SCAN_CODE)(item):
            current = []
        elif match("key.press-notified", scan=HOTKEY_SCAN_CODE)(item) and current is not None:
            out.append((item, current))
            current = None
        elif current is not None:
            current.append(item)
    return out
