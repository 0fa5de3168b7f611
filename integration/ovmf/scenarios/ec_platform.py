"""EcPlatformDxe on the harness path: the ECDT at the entry and after it,
the Setup options and controller flags, the hotkey, the 8042 command byte."""
from integration.facts import (HOTKEY_SCAN_CODE, HOTKEY_SMI_COMMAND, HOTKEY_SMI_DATA, KBC_COMMAND_BYTE, KBC_PORTS,
                               KBC_WRITES, SETUP_BUFFER_SIZE)
from integration.ovmf import ecdt
from integration.ovmf.checks import check_entry_status
from integration.ovmf.readers import driver_calls, entry, hotkey_registrations, index_of, records, segments
from integration.ovmf.timeline import match
from integration.ovmf.uefi import (EFI_BUFFER_TOO_SMALL, EFI_NOT_FOUND, EVT_NOTIFY_SIGNAL, TPL_APPLICATION,
                                   TPL_CALLBACK)

from .scenario import listed_in

SCENARIOS = []
scenario = listed_in(SCENARIOS)
ACPI_SUPPORT_VERSION = 0x1E  # the version SetAcpiTable is asked to publish the table in


def is_callback_event(create_event):
    """A CreateEvent record of an EVT_NOTIFY_SIGNAL event at TPL_CALLBACK, as the driver's watches are."""
    return create_event["type"] == EVT_NOTIFY_SIGNAL and create_event["notify-tpl"] == TPL_CALLBACK


PLATFORM_PROTOCOLS = ("PlatformControl", "PlatformData")


def installation(tl, instance):
    """The items between the ACPI support double's installation of instance and its end."""
    return tl.between(match("acpi.install", instance=instance), match("acpi.installed", instance=instance))


def acpi_calls(items):
    """The calls on the ACPI support double among items."""
    return [r for r in records(items) if r.kind.startswith("acpi")]


def keyboard_of(registration):
    """("double" or "firmware", its number) of the handle a key registration is on."""
    return registration["keyboard"], registration["number"]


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


def check_submission(c, r, instance, handle_in, action, tpl):
    c.equal(r["instance"], instance, "SetAcpiTable on instance")
    c.equal(r["buffer-checksum"], 0, "checksum byte in the submitted buffer")
    c.equal(r["checksum-flag"], 1, "SetAcpiTable checksum flag")
    c.equal(r["version"], ACPI_SUPPORT_VERSION, "SetAcpiTable version")
    c.equal(r["handle-in"], handle_in, "SetAcpiTable handle on the way in")
    c.equal(r["length"], ecdt.LENGTH, "submitted table length")
    c.equal(r["action"], action, "what SetAcpiTable makes of the table")
    c.equal(r["tpl"], tpl, "TPL of SetAcpiTable")


@scenario("EcPlatform.EcdtAtEntry", "setup=0.1 platform acpi smm start=EcPlatformDxe kbc-read")
def ecdt_at_entry(c, tl, boot=None):
    """ACPI support installed before the entry: one submission during the entry."""
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    calls = records(items)
    submitted = records(items, "acpi.SetAcpiTable")
    if c.equal(len(submitted), 1, "SetAcpiTable calls during the entry"):
        check_submission(c, submitted[0], 1, 0, "new", TPL_APPLICATION)
    c.equal(len(tl.find("acpi.SetAcpiTable")), 1, "SetAcpiTable calls in the whole boot")
    check_table(c, tl)

    notify = driver_calls(items, "EcPlatformDxe", "RegisterProtocolNotify", guid="AcpiSupport")
    created = driver_calls(items, "EcPlatformDxe", "CreateEvent")
    acpi_created = [r for r in created if is_callback_event(r)]
    if c.equal(len(notify), 1, "ACPI support notifications registered"):
        event = notify[0]["event"]
        c.expect(any(r["event"] == event for r in acpi_created),
                 f"event {event} was created as EVT_NOTIFY_SIGNAL at TPL_CALLBACK")
        c.equal(driver_calls(tl.items, "EcPlatformDxe", "CloseEvent", event=event),
                [], "the ACPI support event stays open after a publication by the entry")

    # Order: the hotkey, Setup and flags, the registration, the direct publication, the 8042 byte.
    def first(kind, **fields):
        return index_of(calls, match(kind, **fields))
    allocated = first("AllocatePool", type=4, size=ecdt.LENGTH)
    pool = calls[allocated]["pool"] if allocated is not None else None
    freed = first("FreePool", pool=pool)
    areas = [i for i, r in enumerate(calls) if r.kind == "PlatformData.GetPlatformDataArea"]
    steps = [first("LocateHandleBuffer", type=2, guid="SimplePointer"), areas[0] if areas else None,
             areas[-1] if areas else None, first("RegisterProtocolNotify", guid="AcpiSupport"), allocated,
             first("acpi.SetAcpiTable"), freed]
    c.expect(None not in steps and steps == sorted(steps),
             f"order: hotkey, Setup and flags, ACPI registration, allocation, submission, free: {steps}")
    kbc = [(w.port, w.value) for w in tl.port_writes(KBC_PORTS, items)]
    c.equal(kbc, KBC_WRITES, "8042 writes during the entry")
    if freed is not None:
        after = items[items.index(calls[freed]):]
        c.equal([(w.port, w.value) for w in tl.port_writes(KBC_PORTS, after)], kbc,
                "the 8042 byte is written after the ECDT work")


@scenario("EcPlatform.EcdtAfterEntry", "platform start=EcPlatformDxe acpi acpi")
def ecdt_after_entry(c, tl, boot=None):
    """ACPI support installed after the entry: one submission from the notification."""
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    c.equal(records(items, "acpi.SetAcpiTable"), [], "SetAcpiTable calls during the entry")
    located = driver_calls(items, "EcPlatformDxe", "LocateProtocol", guid="AcpiSupport")
    c.equal([r["status"] for r in located], [EFI_NOT_FOUND], "the entry's search for ACPI support")
    notify = driver_calls(items, "EcPlatformDxe", "RegisterProtocolNotify", guid="AcpiSupport")
    event = notify[0]["event"] if notify else None
    first = installation(tl, 1)
    submitted = records(first, "acpi.SetAcpiTable")
    if c.equal(len(submitted), 1, "SetAcpiTable calls at the first installation"):
        check_submission(c, submitted[0], 1, 0, "new", TPL_CALLBACK)
    closes = driver_calls(first, "EcPlatformDxe", "CloseEvent")
    c.equal([r["event"] for r in closes], [event], "the notification closes its event")
    second = installation(tl, 2)
    c.equal(acpi_calls(second) + driver_calls(second, "EcPlatformDxe"), [],
            "what a second installation causes")
    check_table(c, tl)


@scenario("EcPlatform.EcdtSecondInstance", "platform acpi start=EcPlatformDxe acpi acpi")
def ecdt_second_instance(c, tl, boot=None):
    """A second ACPI support instance after the entry: the table is replaced, once."""
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    first = records(items, "acpi.SetAcpiTable")
    notify = driver_calls(items, "EcPlatformDxe", "RegisterProtocolNotify", guid="AcpiSupport")
    event = notify[0]["event"] if notify else None
    if not c.equal(len(first), 1, "SetAcpiTable calls during the entry"):
        return
    check_submission(c, first[0], 1, 0, "new", TPL_APPLICATION)
    handle = first[0]["handle-out"]
    second = installation(tl, 2)
    again = records(second, "acpi.SetAcpiTable")
    if c.equal(len(again), 1, "SetAcpiTable calls at the second installation"):
        instance = again[0]["instance"]
        c.figure(f"the notification's LocateProtocol found instance {instance} of 2")
        check_submission(c, again[0], instance, handle, "replace", TPL_CALLBACK)
    c.equal([r["event"] for r in driver_calls(second, "EcPlatformDxe", "CloseEvent")], [event],
            "the notification closes its event")
    third = installation(tl, 3)
    c.equal(acpi_calls(third) + driver_calls(third, "EcPlatformDxe"), [], "what a third installation causes")
    c.equal(len(ecdt.tables(tl)), 1, "tables in the ACPI support double's set")
    check_table(c, tl)


# ------------------------------------------------------------------ EC platform: Setup and flags

def expected_platform_calls(option_a, option_b, polls, flags):
    """(kind, fields) of each call on the platform protocols, in order."""
    area = ("PlatformData.GetPlatformDataArea", {})
    calls = [("PlatformControl.SetOptionA", {"option": option_a}), area,
             ("PlatformControl.SetOptionB", {"option": option_b}), area, ("PlatformControl.Prepare", {})]
    for n in range(6):
        written = polls[min(n, len(polls) - 1)]
        calls.append(("PlatformControl.PollPending", {"writes": written}))
        if written == 0:
            break
    for name, flag in zip("ABC", flags):
        calls += [("PlatformControl.GetFlag", {"flag": name, "returns": flag}), area]
    return calls


def expected_area(option_a, option_b, flags, fill):
    bit_a = 0 if option_a == 1 else 1
    bit_b = 1 if option_b != 0 else 0
    f = [1 if x == 1 else 0 for x in flags]
    return {"11": f[0], "12": f[1], "13": f[2], "8a": (fill & 0xFE) | bit_a, "b7": (fill & 0xFE) | bit_b,
            "other-changed": 0}


def check_setup(c, tl, option_a, option_b, polls, flags, fill, variable_status=0):
    """option_a/option_b None: the driver's own choice (no usable variable)."""
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    calls = [(r.kind, r.fields) for r in records(items) if r.kind.split(".")[0] in PLATFORM_PROTOCOLS]
    seen = [fields["option"] for kind, fields in calls if kind.startswith("PlatformControl.SetOption")]
    if option_a is None and c.equal(len(seen), 2, "SetOptionA and SetOptionB calls"):
        option_a, option_b = seen
        c.figure(f"options without a usable Setup variable: A=0x{option_a:X} B=0x{option_b:X}")
    if option_a is None:
        return
    c.equal(calls, expected_platform_calls(option_a, option_b, polls, flags), "calls on the platform protocols")
    c.equal([r.fields for r in tl.find("area")], [expected_area(option_a, option_b, flags, fill)],
            "platform data area after the entry")
    c.equal(tl.find("PlatformControl.slot") + tl.find("PlatformData.slot"), [],
            "calls through members the driver must not use")
    reads = driver_calls(items, "EcPlatformDxe", "GetVariable")
    if c.equal(len(reads), 1, "GetVariable calls"):
        r = reads[0]
        c.expect(r.is_("GetVariable", name="Setup", guid="SetupVariable", attributes="null",
                       size_in=SETUP_BUFFER_SIZE),
                 f"GetVariable of Setup with no attributes and {SETUP_BUFFER_SIZE} bytes: {r}")
        c.equal(r["status"], variable_status, "GetVariable status")
        hotkey = index_of(items, match("LocateHandleBuffer", type=2, guid="SimplePointer"))
        read = index_of(items, match("GetVariable"))
        c.expect(hotkey is not None and hotkey < read, "the hotkey is armed before Setup is read")


SETUP_CASES = [
    # name, option A, option B, poll pattern, flags, area fill
    ("A0B1PollOnce", 0, 1, [0], [1, 0, 1], 0xFE),
    ("A1B0PollNeverClears", 1, 0, [1], [2, 1, 0], 0x01),
    ("A2B2PollThrice", 2, 2, [5, 1, 0], [1, 1, 1], 0xA4),
]


def dots(numbers):
    return ".".join(str(n) for n in numbers)


for case, a, b, polls, flags, fill in SETUP_CASES:
    scenario(f"EcPlatform.Setup_{case}",
             f"setup={a}.{b} poll={dots(polls)} flags={dots(flags)} area=0x{fill:X} platform acpi "
             f"start=EcPlatformDxe area")(
        lambda c, tl, boot=None, a=a, b=b, polls=polls, flags=flags, fill=fill:
            check_setup(c, tl, a, b, polls, flags, fill))

scenario("EcPlatform.Setup_VariableMissing",
         "poll=3.0 flags=0.1.1 area=0x5A platform acpi start=EcPlatformDxe area")(
    lambda c, tl, boot=None: check_setup(c, tl, None, None, [3, 0], [0, 1, 1], 0x5A, EFI_NOT_FOUND))
scenario("EcPlatform.Setup_VariableTooLarge",
         "setup-size=4000 setup=1.0 poll=0 flags=1.1.0 area=0xFF platform acpi start=EcPlatformDxe area")(
    lambda c, tl, boot=None: check_setup(c, tl, None, None, [0], [1, 1, 0], 0xFF, EFI_BUFFER_TOO_SMALL))


# ------------------------------------------------------------------ EC platform: hotkey

def check_key_data(c, r, status=0):
    c.expect(r.is_("key.RegisterKeyNotify", scan=HOTKEY_SCAN_CODE, unicode=0, shift=0, toggle=0),
             f"key data of the hotkey: {r}")
    c.equal(r["status"], status, "RegisterKeyNotify status")


def check_keystrokes(c, tl, triggers_expected):
    presses = tl.find("key.press-notify", scan=HOTKEY_SCAN_CODE)
    c.expect(presses and all(p["returns"] == 0 for p in presses), "the key notification returns success")
    triggers = tl.find("smm.Trigger")
    c.equal(len(triggers), triggers_expected, "software SMIs raised")
    for t in triggers:
        c.expect(t.is_("smm.Trigger", command=HOTKEY_SMI_COMMAND, data=HOTKEY_SMI_DATA, periodic=0, interval=0,
                       this="double"), f"the SMI's values: {t}")


@scenario("EcPlatform.HotkeyArmedAtOnce", "platform acpi smm watch-keyboards start=EcPlatformDxe key key")
def hotkey_at_once(c, tl, boot=None, keyboard=("firmware", 1)):
    """OVMF's console splitter carries both protocols: the key is registered on it during the entry."""
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    registered = hotkey_registrations(items)
    if c.equal(len(registered), 1, "key registrations during the entry"):
        check_key_data(c, registered[0])
        c.equal(keyboard_of(registered[0]), keyboard, "the handle the key is registered on")
        c.equal(registered[0]["tpl"], TPL_APPLICATION, "TPL of the registration")
    c.equal(len(hotkey_registrations(tl.items)), 1, "key registrations in the whole boot")
    c.equal(driver_calls(tl.items, "EcPlatformDxe", "RegisterProtocolNotify", guid="SimpleTextInputEx"), [],
            "no watch on keyboard installations")
    searches = driver_calls(items, "EcPlatformDxe", "LocateHandleBuffer", type=2, guid="SimplePointer")
    if c.equal(len(searches), 1, "searches for keyboards"):
        buffer = searches[0]["pool"]
        c.expect(driver_calls(items, "EcPlatformDxe", "FreePool", pool=buffer) != [],
                 f"the handle buffer (pool {buffer}) is freed")
    check_keystrokes(c, tl, 2)
    c.equal(len(driver_calls(tl.items, "EcPlatformDxe", "LocateProtocol", guid="SmmControl2")), 2,
            "SMM Control2 located at each keystroke")


@scenario("EcPlatform.HotkeyFirstOfTwo", "platform acpi smm keyboard=both watch-keyboards start=EcPlatformDxe key")
def hotkey_first_of_two(c, tl, boot=None):
    """Two handles with both protocols: only the first in the firmware's order gets the key."""
    order = tl.find("keyboard.search-double") + tl.find("keyboard.search-firmware")
    order.sort(key=lambda r: r["order"])
    c.equal(len(order), 2, "handles with the simple pointer protocol")
    registered = hotkey_registrations(tl.items)
    if order and c.equal(len(registered), 1, "key registrations"):
        first = order[0]
        where = ("double", first["double"]) if first.kind == "keyboard.search-double" else \
            ("firmware", first["firmware"])
        c.equal(keyboard_of(registered[0]), where, f"registered on the first handle ({first})")
        c.figure(f"first simple pointer handle in OVMF's order: {where[0]}")
        check_key_data(c, registered[0])
    check_keystrokes(c, tl, 1)


# The harness's spy answers the hotkey's first search with success and no
# handle array, in each of the three shapes such an answer can take.
HANDLE_SEARCHES_WITHOUT_ARRAY = {"CountWithoutArray": "count-without-buffer",
                                 "NoCountWithoutArray": "no-count-without-buffer",
                                 "NothingWritten": "nothing-written"}


def hotkey_search_without_array(c, tl, boot=None):
    """A search that succeeds with no handle array finds no handle: nothing is
    walked or freed, the watch is set up, and a later installation arms the key."""
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    answered = records(items, "spy.search-written") + records(items, "spy.search-not-written")
    c.equal(len(answered), 1, "searches the spy answered in the entry")
    c.equal(hotkey_registrations(items), [], "key registrations during the entry")
    allocated = driver_calls(items, "EcPlatformDxe", "AllocatePool", type=4, size=ecdt.LENGTH)
    ecdt_pool = [r["pool"] for r in allocated]
    c.equal([r["pool"] for r in driver_calls(items, "EcPlatformDxe", "FreePool")], ecdt_pool,
            "the entry frees the ECDT buffer and nothing else")
    watch = driver_calls(items, "EcPlatformDxe", "RegisterProtocolNotify", guid="SimpleTextInputEx")
    event = watch[0]["event"] if c.equal(len(watch), 1, "watches on keyboard installations") else None
    created = driver_calls(items, "EcPlatformDxe", "CreateEvent", event=event)
    c.expect(created and is_callback_event(created[0]),
             f"the watch event is EVT_NOTIFY_SIGNAL at TPL_CALLBACK: {[str(r) for r in created]}")

    later = tl.between(match("mark", name="console"))
    c.equal(len(hotkey_registrations(later)), 1, "key registrations at the next keyboard installation")
    searches = driver_calls(later, "EcPlatformDxe", "LocateHandleBuffer", type=2, guid="SimplePointer")
    freed = [r["pool"] for r in driver_calls(later, "EcPlatformDxe", "FreePool")]
    c.expect(searches and searches[0]["pool"] in freed,
             f"the real search's array is freed: {[str(r) for r in searches]}")
    c.equal([r["event"] for r in driver_calls(later, "EcPlatformDxe", "CloseEvent")], [event],
            "the watch is closed once the key is registered")


for name, answer in HANDLE_SEARCHES_WITHOUT_ARRAY.items():
    scenario(f"EcPlatform.HotkeySearch_{name}",
             f"platform acpi smm watch-keyboards handle-search={answer} start=EcPlatformDxe mark=console "
             "keyboard=both")(hotkey_search_without_array)


@scenario("EcPlatform.HotkeyArmedLate",
          "platform acpi no-pointer start=EcPlatformDxe keyboard=textin keyboard=pointer keyboard=add-textin "
          "keyboard=both key smm key")
def hotkey_late(c, tl, boot=None):
    """No keyboard with both protocols at the entry: the key is registered at the first usable installation."""
    removed = tl.find("keyboard.pointer-uninstalled")
    c.expect(removed and all(r["status"] == 0 for r in removed),
             "the firmware's simple pointer protocols were uninstalled")
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    c.equal(hotkey_registrations(items), [], "key registrations during the entry")
    watch = driver_calls(items, "EcPlatformDxe", "RegisterProtocolNotify", guid="SimpleTextInputEx")
    event = watch[0]["event"] if c.equal(len(watch), 1, "watches on keyboard installations") else None
    created = driver_calls(items, "EcPlatformDxe", "CreateEvent", event=event)
    c.expect(created and is_callback_event(created[0]),
             f"the watch event is EVT_NOTIFY_SIGNAL at TPL_CALLBACK: {[str(r) for r in created]}")

    ends = match("image.done", image="EcPlatformDxe")
    installs, _ = segments(tl, lambda i: match("keyboard.installed")(i) or ends(i))
    by_step = {(r.get("what"), r.get("double"), r.get("status")): part for r, part in installs}
    text_only = by_step.get(("SimpleTextInputEx", 1, 0), [])
    c.equal(hotkey_registrations(text_only), [], "registrations at a text input without a pointer")
    c.equal(driver_calls(text_only, "EcPlatformDxe", "CloseEvent"), [], "the watch stays open")
    c.equal(len(driver_calls(text_only, "EcPlatformDxe", "LocateHandleBuffer", type=2, guid="SimplePointer")), 1,
            "the search runs again at that installation")
    pointer_only = by_step.get(("SimplePointer", 2, 0), [])
    c.equal(driver_calls(pointer_only, "EcPlatformDxe"), [], "what a pointer installation causes")
    usable = by_step.get(("SimpleTextInputEx", 2, 0), [])
    registered = hotkey_registrations(usable)
    if c.equal(len(registered), 1, "registrations when double 2 becomes usable"):
        check_key_data(c, registered[0])
        c.equal(keyboard_of(registered[0]), ("double", 2), "the handle the key is registered on")
        c.equal(registered[0]["tpl"], TPL_CALLBACK, "TPL of the registration")
    c.equal([r["event"] for r in driver_calls(usable, "EcPlatformDxe", "CloseEvent")], [event],
            "the watch is closed once the key is registered")
    c.equal(len(hotkey_registrations(tl.items)), 1, "key registrations in the whole boot")
    without_smm = tl.between(match("keyboard.installed", what="SimpleTextInputEx", double=3), match("smm.installed"))
    c.equal(records(without_smm, "smm.Trigger"), [], "SMIs raised with no SMM Control2")
    c.equal([r["status"] for r in driver_calls(without_smm, "EcPlatformDxe", "LocateProtocol", guid="SmmControl2")],
            [EFI_NOT_FOUND], "the keystroke's search for SMM Control2")
    check_keystrokes(c, tl, 1)


# ------------------------------------------------------------------ EC platform: 8042

# OVMF's PS/2 keyboard driver polls the 8042 from its timer: it is stopped
# first, so that the 8042 accesses inside the entry are the driver's alone.
@scenario("EcPlatform.KbcCommandByte",
          "no-ps2-keyboard kbc-read kbc-preset=0x00 kbc-read platform start=EcPlatformDxe kbc-read")
def kbc_command_byte(c, tl, boot=None):
    """The 8042 command byte read back from the real i8042 after the entry."""
    bytes_read = [r["value"] for r in tl.find("kbc.command-byte")]
    c.figure(f"OVMF's own command byte: 0x{bytes_read[0]:02X}" if bytes_read else "no command byte read")
    c.equal(bytes_read[1:], [0x00, KBC_COMMAND_BYTE], "command byte after the preset, then after the entry")
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    c.equal([(w.port, w.value) for w in tl.port_writes(KBC_PORTS, items)], KBC_WRITES, "8042 writes during the entry")
