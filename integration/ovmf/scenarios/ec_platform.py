"""EcPlatformDxe on the harness path: the ECDT at the entry and after it,
the Setup options and controller flags, the hotkey, the 8042 command byte."""
from integration.facts import (HOTKEY_SCAN_CODE, HOTKEY_SMI_COMMAND, HOTKEY_SMI_DATA, KBC_COMMAND_BYTE, KBC_PORTS,
                               KBC_WRITES, SETUP_BUFFER_SIZE)
from integration.ovmf import ecdt
from integration.ovmf.checks import check_entry_status
from integration.ovmf.readers import (driver_calls, entry, event_name, hotkey_registrations, index_of, named,
                                      segments, texts, value)
from integration.ovmf.timeline import Line
from integration.ovmf.uefi import (EFI_BUFFER_TOO_SMALL, EFI_NOT_FOUND, EVT_NOTIFY_SIGNAL, TPL_APPLICATION,
                                   TPL_CALLBACK)

from .scenario import listed_in

SCENARIOS = []
scenario = listed_in(SCENARIOS)
ACPI_SUPPORT_VERSION = 0x1E  # the version SetAcpiTable is asked to publish the table in


def is_callback_event(create_event):
    """A CreateEvent line of an EVT_NOTIFY_SIGNAL event at TPL_CALLBACK, as the driver's watches are."""
    return value(create_event, "type") == EVT_NOTIFY_SIGNAL and value(create_event, "notify-tpl") == TPL_CALLBACK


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
    c.equal(value(t, "version"), ACPI_SUPPORT_VERSION, "SetAcpiTable version")
    c.equal(value(t, "handle-in"), handle_in, "SetAcpiTable handle on the way in")
    c.equal(value(t, "length"), ecdt.LENGTH, "submitted table length")
    c.expect(f" {action} " in t, f"SetAcpiTable makes a {action} table: {t}")
    c.equal(value(t, "tpl"), tpl, "TPL of SetAcpiTable")


@scenario("EcPlatform.EcdtAtEntry", "setup=0.1 platform acpi smm start=EcPlatformDxe kbc-read")
def ecdt_at_entry(c, tl, boot=None):
    """ACPI support installed before the entry: one submission during the entry."""
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    calls = texts(items)
    submitted = texts(items, "acpi SetAcpiTable")
    if c.equal(len(submitted), 1, "SetAcpiTable calls during the entry"):
        check_submission(c, Line(0, submitted[0]), 1, 0, "new", TPL_APPLICATION)
    c.equal(len(tl.find("acpi SetAcpiTable")), 1, "SetAcpiTable calls in the whole boot")
    check_table(c, tl)

    notify = driver_calls(items, "EcPlatformDxe", "RegisterProtocolNotify AcpiSupport")
    created = driver_calls(items, "EcPlatformDxe", "CreateEvent")
    acpi_created = [t for t in created if is_callback_event(t)]
    if c.equal(len(notify), 1, "ACPI support notifications registered"):
        event = event_name(notify[0])
        c.expect(any(event_name(t) == event for t in acpi_created),
                 f"{event} was created as EVT_NOTIFY_SIGNAL at TPL_CALLBACK")
        c.equal([t for t in driver_calls(tl.items, "EcPlatformDxe", "CloseEvent") if event_name(t) == event],
                [], "the ACPI support event stays open after a publication by the entry")

    # Order: the hotkey, Setup and flags, the registration, the direct publication, the 8042 byte.
    def first(prefix):
        return index_of(calls, lambda t: t.startswith(prefix))
    allocated = first(f"bs AllocatePool type 4 size {ecdt.LENGTH} ")
    pool = named(calls[allocated], "pool#") if allocated is not None else None
    freed = index_of(calls, lambda t: t.startswith("bs FreePool ") and named(t, "pool#") == pool)
    areas = [i for i, t in enumerate(calls) if t.startswith("call PlatformData.GetPlatformDataArea")]
    steps = [first("bs LocateHandleBuffer type 2 SimplePointer"), areas[0] if areas else None,
             areas[-1] if areas else None, first("bs RegisterProtocolNotify AcpiSupport"), allocated,
             first("acpi SetAcpiTable"), freed]
    c.expect(None not in steps and steps == sorted(steps),
             f"order: hotkey, Setup and flags, ACPI registration, allocation, submission, free: {steps}")
    kbc = [(w.port, w.value) for w in tl.port_writes(KBC_PORTS, items)]
    c.equal(kbc, KBC_WRITES, "8042 writes during the entry")
    if freed is not None:
        text_items = [i for i in items if isinstance(i, Line)]
        after = items[items.index(text_items[freed]):]
        c.equal([(w.port, w.value) for w in tl.port_writes(KBC_PORTS, after)], kbc,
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
        check_submission(c, Line(0, submitted[0]), 1, 0, "new", TPL_CALLBACK)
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
    check_submission(c, Line(0, first[0]), 1, 0, "new", TPL_APPLICATION)
    handle = value(first[0], "handle-out")
    second = tl.between("acpi install instance 2", "acpi installed instance 2")
    again = texts(second, "acpi SetAcpiTable")
    if c.equal(len(again), 1, "SetAcpiTable calls at the second installation"):
        instance = value(again[0], "instance")
        c.figure(f"the notification's LocateProtocol found instance {instance} of 2")
        check_submission(c, Line(0, again[0]), instance, handle, "replace", TPL_CALLBACK)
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
        c.expect(t.startswith(f"bs GetVariable Setup SetupVariable attributes null size-in {SETUP_BUFFER_SIZE} "),
                 f"GetVariable of Setup with no attributes and {SETUP_BUFFER_SIZE} bytes: {t}")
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

def check_key_data(c, text, status=0):
    c.expect(f" scan {HOTKEY_SCAN_CODE:#x} unicode 0x0 shift 0x0 toggle 0x0 " in text,
             f"key data of the hotkey: {text}")
    c.equal(value(text, "status"), status, "RegisterKeyNotify status")


def check_keystrokes(c, tl, triggers_expected):
    presses = tl.find(f"key press scan {HOTKEY_SCAN_CODE:#x} notify")
    c.expect(presses and all(value(p.text, "returns") == 0 for p in presses), "the key notification returns success")
    triggers = tl.find("smm Trigger")
    c.equal(len(triggers), triggers_expected, "software SMIs raised")
    for t in triggers:
        c.expect(t.text.startswith(f"smm Trigger command 0x{HOTKEY_SMI_COMMAND:X} data 0x{HOTKEY_SMI_DATA:X} "
                                   "periodic 0 interval 0 this double "), f"the SMI's values: {t.text}")


@scenario("EcPlatform.HotkeyArmedAtOnce", "platform acpi smm watch-keyboards start=EcPlatformDxe key key")
def hotkey_at_once(c, tl, boot=None, keyboard="firmware 1"):
    """OVMF's console splitter carries both protocols: the key is registered on it during the entry."""
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    registered = hotkey_registrations(items)
    if c.equal(len(registered), 1, "key registrations during the entry"):
        check_key_data(c, registered[0])
        c.expect(f" on {keyboard} " in registered[0], f"registered on the first handle: {registered[0]}")
        c.equal(value(registered[0], "tpl"), TPL_APPLICATION, "TPL of the registration")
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
    c.equal(len(texts(items, "spy answers LocateHandleBuffer")), 1, "searches the spy answered in the entry")
    c.equal(hotkey_registrations(items), [], "key registrations during the entry")
    allocated = driver_calls(items, "EcPlatformDxe", f"AllocatePool type 4 size {ecdt.LENGTH} ")
    ecdt_pool = [named(t, "pool#") for t in allocated]
    c.equal([named(t, "pool#") for t in driver_calls(items, "EcPlatformDxe", "FreePool")], ecdt_pool,
            "the entry frees the ECDT buffer and nothing else")
    watch = driver_calls(items, "EcPlatformDxe", "RegisterProtocolNotify SimpleTextInputEx")
    event = event_name(watch[0]) if c.equal(len(watch), 1, "watches on keyboard installations") else None
    created = [t for t in driver_calls(items, "EcPlatformDxe", "CreateEvent") if event_name(t) == event]
    c.expect(created and is_callback_event(created[0]),
             f"the watch event is EVT_NOTIFY_SIGNAL at TPL_CALLBACK: {created}")

    later = tl.between("mark console")
    c.equal(len(hotkey_registrations(later)), 1, "key registrations at the next keyboard installation")
    searches = driver_calls(later, "EcPlatformDxe", "LocateHandleBuffer type 2 SimplePointer")
    freed = [named(t, "pool#") for t in driver_calls(later, "EcPlatformDxe", "FreePool")]
    c.expect(searches and named(searches[0], "pool#") in freed, f"the real search's array is freed: {searches}")
    c.equal([event_name(t) for t in driver_calls(later, "EcPlatformDxe", "CloseEvent")], [event],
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
    removed = tl.find("keyboard uninstalled SimplePointer")
    c.expect(removed and all(value(r.text, "status") == 0 for r in removed),
             "the firmware's simple pointer protocols were uninstalled")
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    c.equal(hotkey_registrations(items), [], "key registrations during the entry")
    watch = driver_calls(items, "EcPlatformDxe", "RegisterProtocolNotify SimpleTextInputEx")
    event = event_name(watch[0]) if c.equal(len(watch), 1, "watches on keyboard installations") else None
    created = [t for t in driver_calls(items, "EcPlatformDxe", "CreateEvent") if event_name(t) == event]
    c.expect(created and is_callback_event(created[0]),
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
        c.equal(value(registered[0], "tpl"), TPL_CALLBACK, "TPL of the registration")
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
    bytes_read = [value(line.text, "command-byte") for line in tl.find("kbc command-byte")]
    c.figure(f"OVMF's own command byte: 0x{bytes_read[0]:02X}" if bytes_read else "no command byte read")
    c.equal(bytes_read[1:], [0x00, KBC_COMMAND_BYTE], "command byte after the preset, then after the entry")
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    c.equal([(w.port, w.value) for w in tl.port_writes(KBC_PORTS, items)], KBC_WRITES, "8042 writes during the entry")
