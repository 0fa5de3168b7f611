"""The scenarios: each one boot of OVMF with its own machine and harness
script, and the checks on what the drivers did in it.

A check reads the boot's timeline: the harness's report lines (calls on the
protocol doubles, the drivers' firmware service calls, tables submitted) and
the drivers' port writes, in the order they happened.

A scenario runs on the harness path (the harness application loads and
starts the drivers) or, named Dispatched.*, on the dispatched path: our
firmware image, whose DXE core starts the drivers from their FFS files and
whose stand-in driver runs the same script.
"""
import os
import sys
from dataclasses import dataclass, field
from typing import Callable

from . import ecdt, fakepch
from .checks import Checks, driver_of, texts, value
from .machine import MachineConfig
from .timeline import Line, MAILBOX_COMMAND, MAILBOX_DATA

EFI_NOT_FOUND = 0x800000000000000E
EFI_BUFFER_TOO_SMALL = 0x8000000000000005
BOOT_CHECK_DELAY = 50_000_000  # 5 s in units of 100 ns


sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", ".."))
from packaging import modules  # noqa: E402  (our FFS files' names and GUIDs)

DEFAULT_TIMEOUT = 120  # seconds of one boot, QEMU included


@dataclass
class Scenario:
    name: str
    script: str
    check: Callable
    config: MachineConfig = field(default_factory=MachineConfig)
    drivers: tuple = ("EcPlatformDxe",)
    timeout: float = DEFAULT_TIMEOUT
    firmware: str = None  # our firmware image in the build folder, for the dispatched path
    kernel: bool = False  # the harness starts the Linux kernel


SCENARIOS = {}


def scenario(name, script, drivers=("EcPlatformDxe",), timeout=DEFAULT_TIMEOUT, firmware=None, kernel=False,
             **config):
    def register(check):
        SCENARIOS[name] = Scenario(name, script, check, MachineConfig(**config), drivers, timeout, firmware, kernel)
        return check
    return register


# ------------------------------------------------------------------ helpers

def entry(tl, image):
    """The items of one driver's entry, and the line that ends it."""
    return tl.between(f"image {image} entry-begin", f"image {image} load"), \
        tl.first(f"image {image} load")


def check_entry_status(c, tl, image, status=0):
    _, done = entry(tl, image)
    if c.expect(done is not None, f"{image} was loaded and started"):
        c.equal(value(done.text, "start"), status, f"{image} entry status")
        c.figure(f"{image} entry took {value(done.text, 'entry-us') / 1000:.1f} ms")


def driver_calls(items, image, service=""):
    """The drivers' firmware service calls the spy reported, as texts."""
    return [t for t in texts(items, "bs " + service) if driver_of(t) == image]


def index_of(items, predicate):
    for i, item in enumerate(items):
        if predicate(item):
            return i
    return None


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


# ------------------------------------------------------------------ EC platform: ECDT

def check_table(c, tl, gpe=None):
    tables = ecdt.tables(tl)
    if not c.expect(len(tables) >= 1, "a table was submitted"):
        return
    for handle, table in tables.items():
        want = ecdt.expected_table(gpe)
        got = bytearray(table)
        if gpe is None:
            c.figure(f"GPE_BIT without a PCH to read: {got[ecdt.GPE_OFFSET]}")
            got[ecdt.GPE_OFFSET] = 0
        got[ecdt.CHECKSUM_OFFSET] = 0  # the ACPI support double filled it in
        differing = [f"0x{i:02X}: 0x{g:02X} != 0x{w:02X}" for i, (g, w) in enumerate(zip(got, want)) if g != w]
        c.equal(len(table), ecdt.LENGTH, f"table 0x{handle:X} length")
        c.equal(differing, [], f"table 0x{handle:X} bytes that differ from the ECDT")
        ecdt.check_with_iasl(c, table, gpe)


def check_submission(c, line, instance, handle_in, action, tpl):
    t = line.text
    c.equal(value(t, "instance"), instance, "SetAcpiTable on instance")
    c.equal(value(t, "buffer-checksum"), 0, "checksum byte in the submitted buffer")
    c.equal(value(t, "checksum-flag"), 1, "SetAcpiTable checksum flag")
    c.equal(value(t, "version"), 0x1E, "SetAcpiTable version")
    c.equal(value(t, "handle-in"), handle_in, "SetAcpiTable handle on the way in")
    c.equal(value(t, "length"), ecdt.LENGTH, "submitted table length")
    c.expect(f" {action} " in t, f"SetAcpiTable makes a {action} table: {t}")
    c.equal(value(t, "tpl"), tpl, "TPL of SetAcpiTable")


def named(text, prefix):
    """The first word of a report line that starts with prefix ('event#3')."""
    return next((w for w in text.split() if w.startswith(prefix)), None)


def event_name(text):
    return named(text, "event#")


@scenario("EcPlatform.EcdtAtEntry", "setup=0.1 platform acpi smm start=EcPlatformDxe kbc-read")
def ecdt_at_entry(c, tl, boot=None):
    """ACPI support installed before the entry: one submission during the entry."""
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    calls = texts(items)
    submitted = texts(items, "acpi SetAcpiTable")
    if c.equal(len(submitted), 1, "SetAcpiTable calls during the entry"):
        check_submission(c, Line(0, submitted[0]), 1, 0, "new", 4)
    c.equal(len(tl.find("acpi SetAcpiTable")), 1, "SetAcpiTable calls in the whole boot")
    check_table(c, tl)

    notify = driver_calls(items, "EcPlatformDxe", "RegisterProtocolNotify AcpiSupport")
    created = driver_calls(items, "EcPlatformDxe", "CreateEvent")
    acpi_created = [t for t in created if value(t, "type") == 0x200 and value(t, "notify-tpl") == 8]
    if c.equal(len(notify), 1, "ACPI support notifications registered"):
        event = event_name(notify[0])
        c.expect(any(event_name(t) == event for t in acpi_created),
                 f"{event} was created as EVT_NOTIFY_SIGNAL at TPL_CALLBACK")
        c.equal([t for t in driver_calls(tl.items, "EcPlatformDxe", "CloseEvent") if event_name(t) == event],
                [], "the ACPI support event stays open after a publication by the entry")
    # Order: the hotkey, Setup and flags, the registration, the direct publication, the 8042 byte.
    def first(prefix):
        return index_of(calls, lambda t: t.startswith(prefix))
    allocated = first("bs AllocatePool type 4 size 193 ")
    pool = named(calls[allocated], "pool#") if allocated is not None else None
    freed = index_of(calls, lambda t: t.startswith("bs FreePool ") and named(t, "pool#") == pool)
    areas = [i for i, t in enumerate(calls) if t.startswith("call PlatformData.GetPlatformDataArea")]
    steps = [first("bs LocateHandleBuffer type 2 SimplePointer"), areas[0] if areas else None,
             areas[-1] if areas else None, first("bs RegisterProtocolNotify AcpiSupport"), allocated,
             first("acpi SetAcpiTable"), freed]
    c.expect(None not in steps and steps == sorted(steps),
             f"order: hotkey, Setup and flags, ACPI registration, allocation, submission, free: {steps}")
    kbc = [(w.port, w.value) for w in tl.port_writes({0x60, 0x64}, items)]
    c.equal(kbc, [(0x64, 0x60), (0x60, 0x41)], "8042 writes during the entry")
    if freed is not None:
        text_items = [i for i in items if isinstance(i, Line)]
        after = items[items.index(text_items[freed]):]
        c.equal([(w.port, w.value) for w in tl.port_writes({0x60, 0x64}, after)], kbc,
                "the 8042 byte is written after the ECDT work")


@scenario("EcPlatform.EcdtAfterEntry", "platform start=EcPlatformDxe acpi acpi")
def ecdt_after_entry(c, tl, boot=None):
    """ACPI support installed after the entry: one submission from the notification."""
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    c.equal(texts(items, "acpi SetAcpiTable"), [], "SetAcpiTable calls during the entry")
    located = driver_calls(items, "EcPlatformDxe", "LocateProtocol AcpiSupport")
    c.equal([value(t, "status") for t in located], [EFI_NOT_FOUND], "the entry's search for ACPI support")
    notify = driver_calls(items, "EcPlatformDxe", "RegisterProtocolNotify AcpiSupport")
    event = event_name(notify[0]) if notify else None
    first = tl.between("acpi install instance 1", "acpi installed instance 1")
    submitted = texts(first, "acpi SetAcpiTable")
    if c.equal(len(submitted), 1, "SetAcpiTable calls at the first installation"):
        check_submission(c, Line(0, submitted[0]), 1, 0, "new", 8)
    closes = [t for t in driver_calls(first, "EcPlatformDxe", "CloseEvent")]
    c.equal([event_name(t) for t in closes], [event], "the notification closes its event")
    second = tl.between("acpi install instance 2", "acpi installed instance 2")
    c.equal(texts(second, "acpi") + driver_calls(second, "EcPlatformDxe"), [],
            "what a second installation causes")
    check_table(c, tl)


@scenario("EcPlatform.EcdtSecondInstance", "platform acpi start=EcPlatformDxe acpi acpi")
def ecdt_second_instance(c, tl, boot=None):
    """A second ACPI support instance after the entry: the table is replaced, once."""
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    first = texts(items, "acpi SetAcpiTable")
    notify = driver_calls(items, "EcPlatformDxe", "RegisterProtocolNotify AcpiSupport")
    event = event_name(notify[0]) if notify else None
    if not c.equal(len(first), 1, "SetAcpiTable calls during the entry"):
        return
    check_submission(c, Line(0, first[0]), 1, 0, "new", 4)
    handle = value(first[0], "handle-out")
    second = tl.between("acpi install instance 2", "acpi installed instance 2")
    again = texts(second, "acpi SetAcpiTable")
    if c.equal(len(again), 1, "SetAcpiTable calls at the second installation"):
        instance = value(again[0], "instance")
        c.figure(f"the notification's LocateProtocol found instance {instance} of 2")
        check_submission(c, Line(0, again[0]), instance, handle, "replace", 8)
    c.equal([event_name(t) for t in driver_calls(second, "EcPlatformDxe", "CloseEvent")], [event],
            "the notification closes its event")
    third = tl.between("acpi install instance 3", "acpi installed instance 3")
    c.equal(texts(third, "acpi") + driver_calls(third, "EcPlatformDxe"), [], "what a third installation causes")
    c.equal(len(ecdt.tables(tl)), 1, "tables in the ACPI support double's set")
    check_table(c, tl)


# ------------------------------------------------------------------ EC platform: Setup and flags

def expected_platform_calls(option_a, option_b, polls, flags):
    calls = [f"PlatformControl.SetOptionA 0x{option_a:X}", "PlatformData.GetPlatformDataArea",
             f"PlatformControl.SetOptionB 0x{option_b:X}", "PlatformData.GetPlatformDataArea",
             "PlatformControl.Prepare"]
    for n in range(6):
        written = polls[min(n, len(polls) - 1)]
        calls.append(f"PlatformControl.PollPending writes 0x{written:X}")
        if written == 0:
            break
    for name, flag in zip("ABC", flags):
        calls += [f"PlatformControl.GetFlag{name} returns 0x{flag:X}", "PlatformData.GetPlatformDataArea"]
    return ["call " + t for t in calls]


def expected_area(option_a, option_b, flags, fill):
    bit_a = 0 if option_a == 1 else 1
    bit_b = 1 if option_b != 0 else 0
    f = [1 if x == 1 else 0 for x in flags]
    return (f"area 11={f[0]:02X} 12={f[1]:02X} 13={f[2]:02X} 8a={(fill & 0xFE) | bit_a:02X} "
            f"b7={(fill & 0xFE) | bit_b:02X} other-changed 0")


def check_setup(c, tl, option_a, option_b, polls, flags, fill, variable_status=0):
    """option_a/option_b None: the driver's own choice (no usable variable)."""
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    calls = texts(items, "call ")
    seen = [value(t, "PlatformControl.SetOption" + x) for t in calls for x in "AB"
            if t.startswith("call PlatformControl.SetOption" + x)]
    if option_a is None and c.equal(len(seen), 2, "SetOptionA and SetOptionB calls"):
        option_a, option_b = seen
        c.figure(f"options without a usable Setup variable: A=0x{option_a:X} B=0x{option_b:X}")
    if option_a is None:
        return
    c.equal(calls, expected_platform_calls(option_a, option_b, polls, flags), "calls on the platform protocols")
    c.equal([t.text for t in tl.find("area ")], [expected_area(option_a, option_b, flags, fill)],
            "platform data area after the entry")
    c.equal(tl.find("call PlatformControl.slot") + tl.find("call PlatformData.slot"), [],
            "calls through members the driver must not use")
    reads = driver_calls(items, "EcPlatformDxe", "GetVariable")
    if c.equal(len(reads), 1, "GetVariable calls"):
        t = reads[0]
        c.expect(t.startswith("bs GetVariable Setup SetupVariable attributes null size-in 3370 "),
                 f"GetVariable of Setup with no attributes and 3370 bytes: {t}")
        c.equal(value(t, "status"), variable_status, "GetVariable status")
        hotkey = index_of(texts(items), lambda x: x.startswith("bs LocateHandleBuffer type 2 SimplePointer"))
        read = index_of(texts(items), lambda x: x.startswith("bs GetVariable"))
        c.expect(hotkey is not None and hotkey < read, "the hotkey is armed before Setup is read")


SETUP_CASES = [
    # name, option A, option B, poll pattern, flags, area fill
    ("A0B1PollOnce", 0, 1, [0], [1, 0, 1], 0xFE),
    ("A1B0PollNeverClears", 1, 0, [1], [2, 1, 0], 0x01),
    ("A2B2PollThrice", 2, 2, [5, 1, 0], [1, 1, 1], 0xA4),
]

for case, a, b, polls, flags, fill in SETUP_CASES:
    dots = lambda xs: ".".join(str(x) for x in xs)
    scenario(f"EcPlatform.Setup_{case}",
             f"setup={a}.{b} poll={dots(polls)} flags={dots(flags)} area=0x{fill:X} platform acpi "
             f"start=EcPlatformDxe area")(
        lambda c, tl, boot=None, a=a, b=b, polls=polls, flags=flags, fill=fill: check_setup(c, tl, a, b, polls, flags, fill))

scenario("EcPlatform.Setup_VariableMissing",
         "poll=3.0 flags=0.1.1 area=0x5A platform acpi start=EcPlatformDxe area")(
    lambda c, tl, boot=None: check_setup(c, tl, None, None, [3, 0], [0, 1, 1], 0x5A, EFI_NOT_FOUND))
scenario("EcPlatform.Setup_VariableTooLarge",
         "setup-size=4000 setup=1.0 poll=0 flags=1.1.0 area=0xFF platform acpi start=EcPlatformDxe area")(
    lambda c, tl, boot=None: check_setup(c, tl, None, None, [0], [1, 1, 0], 0xFF, EFI_BUFFER_TOO_SMALL))


# ------------------------------------------------------------------ EC platform: hotkey

def hotkey_registrations(items):
    return [t for t in texts(items, "key RegisterKeyNotify") if driver_of(t) == "EcPlatformDxe"]


def check_key_data(c, text, status=0):
    c.expect(" scan 0x23 unicode 0x0 shift 0x0 toggle 0x0 " in text, f"key data of the hotkey: {text}")
    c.equal(value(text, "status"), status, "RegisterKeyNotify status")


def check_keystrokes(c, tl, triggers_expected):
    presses = tl.find("key press scan 0x23 notify")
    c.expect(presses and all(value(p.text, "returns") == 0 for p in presses), "the key notification returns success")
    triggers = tl.find("smm Trigger")
    c.equal(len(triggers), triggers_expected, "software SMIs raised")
    for t in triggers:
        c.expect(t.text.startswith("smm Trigger command 0xA5 data 0x1 periodic 0 interval 0 this double "),
                 f"the SMI's values: {t.text}")


@scenario("EcPlatform.HotkeyArmedAtOnce", "platform acpi smm watch-keyboards start=EcPlatformDxe key key")
def hotkey_at_once(c, tl, boot=None, keyboard="firmware 1"):
    """OVMF's console splitter carries both protocols: the key is registered on it during the entry."""
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    registered = hotkey_registrations(items)
    if c.equal(len(registered), 1, "key registrations during the entry"):
        check_key_data(c, registered[0])
        c.expect(f" on {keyboard} " in registered[0], f"registered on the first handle: {registered[0]}")
        c.equal(value(registered[0], "tpl"), 4, "TPL of the registration")
    c.equal(len(hotkey_registrations(tl.items)), 1, "key registrations in the whole boot")
    c.equal(driver_calls(tl.items, "EcPlatformDxe", "RegisterProtocolNotify SimpleTextInputEx"), [],
            "no watch on keyboard installations")
    searches = driver_calls(items, "EcPlatformDxe", "LocateHandleBuffer type 2 SimplePointer")
    if c.equal(len(searches), 1, "searches for keyboards"):
        buffer = named(searches[0], "pool#")
        c.expect(any(named(t, "pool#") == buffer for t in driver_calls(items, "EcPlatformDxe", "FreePool")),
                 f"the handle buffer ({buffer}) is freed")
    check_keystrokes(c, tl, 2)
    c.equal(len(driver_calls(tl.items, "EcPlatformDxe", "LocateProtocol SmmControl2")), 2,
            "SMM Control2 located at each keystroke")


@scenario("EcPlatform.HotkeyFirstOfTwo", "platform acpi smm keyboard=both watch-keyboards start=EcPlatformDxe key")
def hotkey_first_of_two(c, tl, boot=None):
    """Two handles with both protocols: only the first in the firmware's order gets the key."""
    order = tl.find("keyboard search-order")
    c.equal(len(order), 2, "handles with the simple pointer protocol")
    registered = hotkey_registrations(tl.items)
    if order and c.equal(len(registered), 1, "key registrations"):
        first = order[0].text.split()
        where = f" on {first[3]} {first[4]} "  # "double 1" or "firmware 1"
        c.expect(where in registered[0], f"registered on the first handle ({order[0].text}): {registered[0]}")
        c.figure(f"first simple pointer handle in OVMF's order: {first[3]}")
        check_key_data(c, registered[0])
    check_keystrokes(c, tl, 1)


@scenario("EcPlatform.HotkeyArmedLate",
          "platform acpi no-pointer start=EcPlatformDxe keyboard=textin keyboard=pointer keyboard=add-textin "
          "keyboard=both key smm key")
def hotkey_late(c, tl, boot=None):
    """No keyboard with both protocols at the entry: the key is registered at the first usable installation."""
    removed = tl.find("keyboard uninstalled SimplePointer")
    c.expect(removed and all(value(r.text, "status") == 0 for r in removed),
             "the firmware's simple pointer protocols were uninstalled")
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    c.equal(hotkey_registrations(items), [], "key registrations during the entry")
    watch = driver_calls(items, "EcPlatformDxe", "RegisterProtocolNotify SimpleTextInputEx")
    event = event_name(watch[0]) if c.equal(len(watch), 1, "watches on keyboard installations") else None
    created = [t for t in driver_calls(items, "EcPlatformDxe", "CreateEvent") if event_name(t) == event]
    c.expect(created and value(created[0], "type") == 0x200 and value(created[0], "notify-tpl") == 8,
             f"the watch event is EVT_NOTIFY_SIGNAL at TPL_CALLBACK: {created}")

    installs, _ = segments(tl, ("keyboard installed", "image EcPlatformDxe load"))
    by_step = {text: part for text, part in installs}
    text_only = by_step.get("keyboard installed SimpleTextInputEx on double 1 status 0x0", [])
    c.equal(hotkey_registrations(text_only), [], "registrations at a text input without a pointer")
    c.equal(driver_calls(text_only, "EcPlatformDxe", "CloseEvent"), [], "the watch stays open")
    c.equal(len(driver_calls(text_only, "EcPlatformDxe", "LocateHandleBuffer type 2 SimplePointer")), 1,
            "the search runs again at that installation")
    pointer_only = by_step.get("keyboard installed SimplePointer on double 2 status 0x0", [])
    c.equal(driver_calls(pointer_only, "EcPlatformDxe"), [], "what a pointer installation causes")
    usable = by_step.get("keyboard installed SimpleTextInputEx on double 2 status 0x0", [])
    registered = hotkey_registrations(usable)
    if c.equal(len(registered), 1, "registrations when double 2 becomes usable"):
        check_key_data(c, registered[0])
        c.expect(" on double 2 " in registered[0], f"registered on double 2: {registered[0]}")
        c.equal(value(registered[0], "tpl"), 8, "TPL of the registration")
    c.equal([event_name(t) for t in driver_calls(usable, "EcPlatformDxe", "CloseEvent")], [event],
            "the watch is closed once the key is registered")
    c.equal(len(hotkey_registrations(tl.items)), 1, "key registrations in the whole boot")
    without_smm = tl.between("keyboard installed SimpleTextInputEx on double 3", "smm installed")
    c.equal(texts(without_smm, "smm Trigger"), [], "SMIs raised with no SMM Control2")
    c.equal([value(t, "status") for t in driver_calls(without_smm, "EcPlatformDxe", "LocateProtocol SmmControl2")],
            [EFI_NOT_FOUND], "the keystroke's search for SMM Control2")
    check_keystrokes(c, tl, 1)


# ------------------------------------------------------------------ EC platform: 8042

@scenario("EcPlatform.KbcCommandByte", "kbc-read kbc-preset=0x00 kbc-read platform start=EcPlatformDxe kbc-read")
def kbc_command_byte(c, tl, boot=None):
    """The 8042 command byte read back from the real i8042 after the entry."""
    bytes_read = [value(l.text, "command-byte") for l in tl.find("kbc command-byte")]
    c.figure(f"OVMF's own command byte: 0x{bytes_read[0]:02X}" if bytes_read else "no command byte read")
    c.equal(bytes_read[1:], [0x00, 0x41], "command byte after the preset, then after the entry")
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    c.equal([(w.port, w.value) for w in tl.port_writes({0x60, 0x64}, items)], [(0x64, 0x60), (0x60, 0x41)],
            "8042 writes during the entry")


# ------------------------------------------------------------------ boot health: codes and schedule

GUARD_PORTS = {0x1802: "PM1_EN", 0x1830: "SMI_EN", 0x189C: "GPE0_EN"}


def reports(tl, items):
    """The mailbox transactions among items, each with the guard's port
    writes that follow it (the restore of PM1_EN, SMI_EN and GPE0_EN)."""
    out = []
    for w in tl.port_writes({MAILBOX_COMMAND, MAILBOX_DATA} | set(GUARD_PORTS), items):
        if w.port in GUARD_PORTS:
            if out:
                out[-1].guard.append(w)
            continue
        if (w.port == MAILBOX_COMMAND and w.value == 0xFF) or not out:
            t = tl.transactions([w])[0]
            t.guard = []
            out.append(t)
        else:
            out[-1].writes.append(w)
    return out


CODE_MEANING = {0: "started", 3: "no display", 4: "no storage", 5: "neither"}


def code_meanings(transactions):
    """What each report says, in order: a code 0 after the first one is the
    pause signal's report, not the start's."""
    return ["paused" if t.code == 0 and n > 0 else CODE_MEANING.get(t.code, "?")
            for n, t in enumerate(transactions)]


def check_reports(c, tl, items, codes, what):
    found = reports(tl, items)
    c.equal([t.code for t in found], codes, f"codes reported {what}")
    for t in found:
        c.expect(t.well_formed(), f"mailbox bytes {what}: {[(hex(p), hex(v)) for p, v in t.shape]}")
        c.equal([w.port for w in t.guard], list(GUARD_PORTS), f"guard restore writes after a report {what}")
    return found


def boot_health_start(tl):
    begin = tl.first("image BootHealthDxe entry-begin")
    return begin.time if begin else 0.0


def check_boot_health_entry(c, tl):
    """Code 0 at the start, complete before the check timer exists; the timer
    and the pause watch as the schedule has them. Returns (timer, pause) events."""
    check_entry_status(c, tl, "BootHealthDxe")
    items, _ = entry(tl, "BootHealthDxe")
    check_reports(c, tl, items, [0], "during the entry")
    created = driver_calls(items, "BootHealthDxe", "CreateEvent")
    timers = [t for t in created if value(t, "type") == 0x80000200 and value(t, "notify-tpl") == 16]
    watches = [t for t in created if value(t, "type") == 0x200 and value(t, "notify-tpl") == 8]
    timer = event_name(timers[0]) if c.equal(len(timers), 1, "check timers created by the entry") else None
    pause = event_name(watches[0]) if c.equal(len(watches), 1, "pause watches created by the entry") else None
    set_timer = [t for t in driver_calls(items, "BootHealthDxe", "SetTimer") if event_name(t) == timer]
    c.equal([(value(t, "type"), value(t, "trigger")) for t in set_timer], [(2, BOOT_CHECK_DELAY)],
            "the check timer: relative, five seconds")
    watched = driver_calls(items, "BootHealthDxe", "RegisterProtocolNotify")
    c.equal([(t.split()[2], event_name(t)) for t in watched], [("BootCheckPauseSignal", pause)],
            "protocol watches of the entry")
    last_byte = max((i for i, x in enumerate(items) if getattr(x, "port", None) in (MAILBOX_COMMAND, MAILBOX_DATA)),
                    default=None)
    first_event = index_of(items, lambda x: getattr(x, "text", "").startswith("bs CreateEvent"))
    c.expect(last_byte is not None and first_event is not None and last_byte < first_event,
             "the report of code 0 is complete before any event exists")
    return timer, pause


def check_device_check(c, tl, items, codes, timer, what):
    """One check: the display search, its code, the storage search, its codes, the timer closed."""
    found = check_reports(c, tl, items, codes, what)
    calls = texts(items)
    gop = index_of(calls, lambda t: t.startswith("bs LocateHandleBuffer type 2 GraphicsOutput"))
    block = index_of(calls, lambda t: t.startswith("bs LocateHandleBuffer type 2 BlockIo"))
    c.expect(gop is not None and block is not None and gop < block,
             f"display search, then storage search {what}")
    if 3 in codes and block is not None:
        line_items = [i for i in items if isinstance(i, Line)]
        code3 = found[codes.index(3)].time
        c.expect(code3 < line_items[block].time, f"code 3 goes out before the storage search {what}")
    closes = [t for t in driver_calls(items, "BootHealthDxe", "CloseEvent") if event_name(t) == timer]
    c.equal([value(t, "tpl") for t in closes], [16], f"the check closes its timer at TPL_NOTIFY {what}")
    searched = [named(t, "pool#") for t in driver_calls(items, "BootHealthDxe", "LocateHandleBuffer")
                if value(t, "count")]
    freed = [named(t, "pool#") for t in driver_calls(items, "BootHealthDxe", "FreePool")]
    c.equal(sorted(freed), sorted(searched), f"handle buffers freed {what}")
    start = boot_health_start(tl)
    for t in found:
        c.figure(f"code {t.code} {what} at {t.time - start:.2f} s after the driver's start")


def codes_scenario(name, codes, display, sata17_disk, pause_first=False):
    script = ("pause " if pause_first else "") + "start=BootHealthDxe wait=4000 wait=3000"

    def check(c, tl, boot=None):
        timer, _ = check_boot_health_entry(c, tl)
        _, after_entry = entry(tl, "BootHealthDxe")
        early = tl.between(after_entry.text if after_entry else "image BootHealthDxe load", "waited ms 4000")
        c.equal([t.code for t in reports(tl, early)], [], "codes within four seconds of the start")
        check_device_check(c, tl, tl.between("waited ms 4000", "waited ms 3000"), codes, timer,
                           "between four and seven seconds")
    check.__doc__ = f"Codes {codes or 'none'} five seconds after the start (display {display}, SATA disk {sata17_disk})."
    scenario(name, script, drivers=("BootHealthDxe",), display=display, sata17_disk=sata17_disk)(check)


# A pause signal installed before the driver starts does not pause it.
codes_scenario("BootHealth.Codes_NothingFound", [3, 4, 5], display=False, sata17_disk=False, pause_first=True)
codes_scenario("BootHealth.Codes_DisplayOnly", [4], display=True, sata17_disk=False)
codes_scenario("BootHealth.Codes_StorageOnly", [3], display=False, sata17_disk=True)
codes_scenario("BootHealth.Codes_BothFound", [], display=True, sata17_disk=True)


@scenario("BootHealth.PauseAndResume",
          "start=BootHealthDxe wait=1000 resume wait=1000 pause wait=1000 pause wait=3500 resume "
          "wait=3500 resume wait=3000 wait=3000", drivers=("BootHealthDxe",))
def pause_and_resume(c, tl, boot=None):
    """The schedule's state table: a resume before any pause, a pause, a second
    pause, the paused start timer, two resumes and the two checks they arm."""
    timer, pause = check_boot_health_entry(c, tl)
    parts, tail = segments(tl, ("signal ", "waited ms"))
    expected_markers = [
        "waited ms 1000", "signal resume install", "signal resume installed", "waited ms 1000",
        "signal pause install", "signal pause installed", "waited ms 1000", "signal pause install",
        "signal pause installed", "waited ms 3500", "signal resume install", "signal resume installed",
        "waited ms 3500", "signal resume install", "signal resume installed", "waited ms 3000", "waited ms 3000"]
    markers = [" ".join(text.split()[:3]) for text, _ in parts]
    if not c.equal(markers, expected_markers, "the scenario's steps"):
        return
    part = [items for _, items in parts]
    quiet = {1: "before the early resume", 2: "at a resume before any pause", 3: "after it",
             4: "before the pause", 6: "after the pause", 7: "before the second pause",
             8: "at the second pause", 10: "before the first resume", 12: "after the first resume",
             13: "before the second resume"}
    for i, what in quiet.items():
        c.equal([t.code for t in reports(tl, part[i])], [], f"codes {what}")
    for i in (2, 8):
        c.equal(driver_calls(part[i], "BootHealthDxe"), [], f"driver calls {quiet[i]}")

    check_reports(c, tl, part[5], [0], "at the pause")
    at_pause = driver_calls(part[5], "BootHealthDxe")
    c.equal(len([t for t in at_pause if t.startswith("bs RegisterProtocolNotify BootCheckResumeSignal")]), 1,
            "resume watches registered at the pause")
    c.equal([event_name(t) for t in at_pause if t.startswith("bs CloseEvent")], [pause],
            "the pause notification closes its own event")

    # Five seconds after the start, between the second pause and the first resume.
    c.equal([event_name(t) for t in driver_calls(part[9], "BootHealthDxe", "CloseEvent")], [timer],
            "the paused start timer is closed when it expires")
    c.equal(driver_calls(part[9], "BootHealthDxe", "LocateHandleBuffer"), [], "searches while paused")
    c.equal([t.code for t in reports(tl, part[9])], [], "codes while paused")

    for i, name in ((11, "first"), (14, "second")):
        armed = driver_calls(part[i], "BootHealthDxe", "SetTimer")
        c.equal([(value(t, "type"), value(t, "trigger"), value(t, "tpl")) for t in armed],
                [(2, BOOT_CHECK_DELAY, 8)], f"the {name} resume arms a five-second timer")
    start = boot_health_start(tl)
    for i, name in ((15, "first"), (16, "second")):
        found = check_reports(c, tl, part[i], [3, 4, 5], f"five seconds after the {name} resume")
        if found:
            c.figure(f"check after the {name} resume at {found[0].time - start:.2f} s after the driver's start")
    c.equal([t.code for t in reports(tl, tail)], [], "codes after the last wait")


@scenario("BootHealth.AbsentEcDeadTimer", "start=BootHealthDxe wait=100", drivers=("BootHealthDxe",),
          ec_present=False)
def absent_ec(c, tl, boot=None):
    """No EC behind the mailbox (its ports read 0xFF) and the dead PM timer at
    0x1808: every wait runs to its bound, the bytes go out all the same, and
    the boot goes on."""
    check_entry_status(c, tl, "BootHealthDxe")
    items, done = entry(tl, "BootHealthDxe")
    found = check_reports(c, tl, items, [0], "during the entry")
    c.expect(tl.first("waited ms 100") is not None, "the boot goes on after the entry")
    if done is not None:
        c.figure(f"entry with an absent EC and a dead PM timer: {value(done.text, 'entry-us') / 1e6:.2f} s")
    if found:
        gaps = [b.time - a.time for a, b in zip(found[0].writes, found[0].writes[1:])]
        c.figure("time between the mailbox writes: " + ", ".join(f"{g:.2f} s" for g in gaps))


# ------------------------------------------------------------------ the fake PCH

pcie, pcr = fakepch.pcie, fakepch.pcr
LP_GROUP_SMI_ENABLE = {  # group index: (PCR port, SmiEnableOffset), groups with the register
    0: (0xAF, 0x1A0), 1: (0xAF, 0x1A4), 2: (0xAE, 0x1A0), 3: (0xAE, 0x1A4), 4: (0xAE, 0x1A8)}
TRAPS = [pcr(0x89, 0x1E80 + 8 * i) for i in range(4)]
TRAP_COPIES = [pcr(0xEF, 0x2750 + 8 * i) for i in range(4)]
PWRM_BASE = 0xFD100000


def lp_pch(gpio_cfg):
    """An LP PCH: its LPC device ID, the PMC with PWRMBASE (low bits set, which
    the driver must mask off), GPIO_CFG, the GPIO SMI enables and the traps."""
    registers = {
        pcie(0, 31, 0, 0x02): (2, 0x9D48),
        pcie(0, 31, 2, 0x00): (2, 0x8086),
        pcie(0, 31, 2, 0x48): (4, PWRM_BASE | 0x3),
        PWRM_BASE + 0x120: (4, gpio_cfg),
    }
    for group, (port, offset) in LP_GROUP_SMI_ENABLE.items():
        registers[pcr(port, offset)] = (4, 0x11110001 * (group + 1) | (0x8000 if group == 4 else 0))
    for trap, preset in zip(TRAPS, (0x00000001, 0x12340000, 0xFFFF0001, 0x00000AB0)):
        registers[trap] = (4, preset)
    return registers


def changed_registers(presets, windows):
    """{address: (before, after)} of every 32-bit word that differs from its preset."""
    before = fakepch.images(presets)
    out = {}
    for name, image in before.items():
        base = fakepch.WINDOWS[name][1]
        after = windows.get(name, b"")
        for offset in range(0, len(image), 4):
            if image[offset:offset + 4] != after[offset:offset + 4]:
                out[base + offset] = (int.from_bytes(image[offset:offset + 4], "little"),
                                      int.from_bytes(after[offset:offset + 4], "little"))
    return out


def check_fake_pch_mapped(c, tl):
    mapped = tl.find("fakepch ")
    c.expect(len(mapped) == 2 and all("marker ok" in l.text for l in mapped),
             f"the fake PCH windows are in place: {[l.text for l in mapped]}")


GUARD_PCH = lp_pch(gpio_cfg=0xABCD0340)


@scenario("FakePch.GuardRestoresSmiSources", "fake-pch start=BootHealthDxe", drivers=("BootHealthDxe",),
          fake_pch=GUARD_PCH)
def guard_restores(c, tl, boot):
    """A report to a ready EC on an LP PCH: afterwards every covered register
    holds its value from before, and each trap's copy at port 0xEF holds the
    trap register's full value."""
    check_fake_pch_mapped(c, tl)
    check_entry_status(c, tl, "BootHealthDxe")
    items, _ = entry(tl, "BootHealthDxe")
    check_reports(c, tl, items, [0], "during the entry")
    changed = changed_registers(GUARD_PCH, boot.fake_pch)
    c.equal({hex(a): (hex(b), hex(v)) for a, (b, v) in changed.items()},
            {hex(copy): ("0x0", hex(GUARD_PCH[trap][1])) for trap, copy in zip(TRAPS, TRAP_COPIES)},
            "registers that differ from before the report")


MEDDLE_PCH = lp_pch(gpio_cfg=0x00000004)


@scenario("FakePch.GuardUndoesChangesDuringReport", "fake-pch meddle start=BootHealthDxe",
          drivers=("BootHealthDxe",), fake_pch=MEDDLE_PCH, ec_present=False)
def guard_undoes_changes(c, tl, boot):
    """An absent EC keeps the report going for a while; an SMI source changed
    meanwhile (group 0's SMI enable, the enable bits of traps 0 and 1) is put
    back by the restore, the traps' other bits are kept as they are then, and
    the pad's SMI is off while the bytes go out."""
    check_fake_pch_mapped(c, tl)
    check_entry_status(c, tl, "BootHealthDxe")
    items, _ = entry(tl, "BootHealthDxe")
    meddled = [l for l in tl.find("meddle pad-smi-off") if l.text in texts(items)]
    if not c.equal(len(meddled), 1, "changes made while the pad's SMI was off, during the report"):
        return
    words = meddled[0].text.split()
    trap1_after = int(words[words.index("trap1") + 3], 16)
    trap1 = TRAPS[1]
    changed = changed_registers(MEDDLE_PCH, boot.fake_pch)
    expected = {copy: (0, MEDDLE_PCH[trap][1]) for trap, copy in zip(TRAPS, TRAP_COPIES)}
    # Trap 1: its enable bit as saved (clear), its other bits as the meddler left them.
    kept = trap1_after & ~1
    expected[trap1] = (MEDDLE_PCH[trap1][1], kept)
    expected[TRAP_COPIES[1]] = (0, kept)
    c.equal({hex(a): (hex(b), hex(v)) for a, (b, v) in changed.items()},
            {hex(a): (hex(b), hex(v)) for a, (b, v) in expected.items()},
            "registers that differ from before the report")
    c.figure(f"the meddler found the pad's SMI off {(meddled[0].time - boot_health_start(tl)) * 1000:.1f} ms "
             "after the driver's start")


def ecdt_gpe_scenario(name, gpio_cfg, gpe):
    pch = lp_pch(gpio_cfg)

    def check(c, tl, boot):
        check_fake_pch_mapped(c, tl)
        check_entry_status(c, tl, "EcPlatformDxe")
        c.equal(len(tl.find("acpi SetAcpiTable")), 1, "SetAcpiTable calls")
        check_table(c, tl, gpe)
        c.equal(changed_registers(pch, boot.fake_pch), {}, "registers the EC platform driver wrote")
    check.__doc__ = f"GPIO_CFG 0x{gpio_cfg:08X} on an LP PCH: GPE_BIT {gpe} in the ECDT."
    scenario(name, "fake-pch platform acpi start=EcPlatformDxe", fake_pch=pch)(check)


# GPP_E (group 4) in GPE0_DW1, bits above 11 set: pad 16 raises GPE 32 + 16.
ecdt_gpe_scenario("FakePch.EcdtGpe_Dw1", 0xABCD0340, 48)
# GPP_E in both GPE0_DW0 and GPE0_DW1: the lower block wins.
ecdt_gpe_scenario("FakePch.EcdtGpe_Dw0WinsOverDw1", 0x00000044, 16)


@scenario("BootHealth.ReportAccessCounts", "start=BootHealthDxe", drivers=("BootHealthDxe",), trace_reads=True)
def report_access_counts(c, tl, boot=None):
    """A report to a ready EC costs exactly the port accesses of the
    transaction and the guard: seven status reads, nothing read from the data
    port, no PM timer read (no wait runs), the guard's four I/O reads."""
    check_entry_status(c, tl, "BootHealthDxe")
    items, _ = entry(tl, "BootHealthDxe")
    check_reports(c, tl, items, [0], "during the entry")
    reads = [(r.port, r.size) for r in tl.port_reads({MAILBOX_COMMAND, MAILBOX_DATA, 0x1808} | set(GUARD_PORTS), items)]
    c.equal(reads, [(0x1802, 2), (0x1830, 4), (0x189C, 4)] + [(MAILBOX_COMMAND, 1)] * 7 + [(0x1830, 4)],
            "port reads of one report: the guard's save, the seven status reads, the guard's restore")


# ------------------------------------------------------------------ the dispatched path

def check_dispatched(c, tl, drivers):
    """The DXE core loaded each driver from its FFS file: the loaded image's
    device path ends in a firmware-file node with the driver's file name
    GUID; and the stand-in was ready before any of them ran."""
    for image in drivers:
        paths = tl.find(f"image {image} device-path ")
        guid = str(modules.MODULES[image].guid).upper()
        if c.equal(len(paths), 1, f"{image} started by the DXE core"):
            nodes = paths[0].text.split()[3:]
            c.expect(nodes and nodes[-1] == f"4.6:FvFile({guid})",
                     f"{image}'s device path ends in the firmware-file node of {guid}: {paths[0].text}")
    c.equal([l.text for l in tl.find("standin ") if " late" in l.text or "out of the script" in l.text], [],
            "the stand-in's complaints about the dispatch order")


def dispatched(harness_name, script=None, check=None, drivers=None, firmware="OvmfDispatch", **config):
    """The twin of a harness scenario on the dispatched path: the stand-in
    runs its script, the DXE core starts the drivers, the same checks hold."""
    base = SCENARIOS[harness_name]
    check = check or base.check
    drivers = drivers or base.drivers

    def both(c, tl, boot=None):
        check_dispatched(c, tl, drivers)
        check(c, tl, boot)
    both.__doc__ = f"On the dispatched path: {(check.__doc__ or '').strip()}"
    machine_config = {**base.config.__dict__, **config}
    scenario(f"Dispatched.{harness_name}", script or base.script, drivers=drivers, timeout=base.timeout,
             firmware=firmware, kernel=base.kernel, **machine_config)(both)


# OVMF's console splitter comes after our drivers in a dispatched boot, so
# the hotkey's keyboard is a double there.
def hotkey_on_double(c, tl, boot=None):
    """A keyboard double with both protocols before the entry: the key is registered on it during the entry."""
    hotkey_at_once(c, tl, boot, keyboard="double 1")


dispatched("EcPlatform.EcdtAtEntry")
dispatched("EcPlatform.EcdtAfterEntry")
for case, *_ in SETUP_CASES:
    dispatched(f"EcPlatform.Setup_{case}")
dispatched("EcPlatform.HotkeyArmedAtOnce", "platform acpi smm keyboard=both start=EcPlatformDxe key key",
           check=hotkey_on_double)
dispatched("EcPlatform.KbcCommandByte")
dispatched("FakePch.EcdtGpe_Dw1")
dispatched("FakePch.GuardRestoresSmiSources")
dispatched("BootHealth.Codes_NothingFound")
dispatched("BootHealth.PauseAndResume")


@scenario("Dispatched.EcPlatform.DepexWaitsForAcpiSupport",
          "setup=0.1 platform start=BootHealthDxe acpi start=EcPlatformDxe area",
          drivers=("BootHealthDxe", "EcPlatformDxe"), firmware="OvmfDispatchAcpiLate")
def depex_waits(c, tl, boot=None):
    """A variant of EcPlatformDxe's file whose depex also names the ACPI
    support protocol, which the stand-in installs only after BootHealthDxe's
    entry: the DXE core starts it after that installation, and its entry
    finds the service at once."""
    check_dispatched(c, tl, ("BootHealthDxe", "EcPlatformDxe"))
    installed = tl.first("acpi installed instance 1")
    begin = tl.first("image EcPlatformDxe entry-begin")
    health = tl.first("image BootHealthDxe load")
    if c.expect(installed and begin and health, "BootHealthDxe ran, ACPI support was installed, EcPlatformDxe ran"):
        c.expect(health.time < installed.time < begin.time,
                 "EcPlatformDxe starts after the installation that follows BootHealthDxe's entry")
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    c.equal([value(t, "status") for t in driver_calls(items, "EcPlatformDxe", "LocateProtocol AcpiSupport")], [0],
            "the entry's search for ACPI support")
    c.equal(len(texts(items, "acpi SetAcpiTable")), 1, "SetAcpiTable calls during the entry")
    check_table(c, tl)
