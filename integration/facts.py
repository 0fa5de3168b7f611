"""The drivers' facts that the Python checks and pictures read the boots
against, declared once for all of them: the twin of tests/support/DriverFacts.h.
They are written out here rather than taken from the drivers' sources, so that
a wrong constant in a driver fails a check."""

# The EC mailbox: data port, and command port (status when read).
MAILBOX_DATA = 0x257
MAILBOX_COMMAND = 0x258
MAILBOX_PORTS = frozenset({MAILBOX_DATA, MAILBOX_COMMAND})
MAILBOX_LEADING_BYTE = 0xFF  # to the command port ahead of every command: a transaction's first byte
BOOT_HEALTH_COMMAND = 0x9E
BOOT_HEALTH_PAYLOAD_HEAD = (0x34, 0xFF)  # the data bytes ahead of the code
MAILBOX_BYTES = 5  # 0xFF and the command, then the payload's three bytes

PM_TIMER_PORT = 0x1808  # paces the mailbox's waits

# The SMI-source guard around each transaction: the registers it saves (in
# this order) and writes back, with their widths in bytes.
PM1_EN, SMI_EN, GPE0_EN = 0x1802, 0x1830, 0x189C
GUARD_PORTS = {PM1_EN: "PM1_EN", SMI_EN: "SMI_EN", GPE0_EN: "GPE0_EN"}
GUARD_WIDTHS = {PM1_EN: 2, SMI_EN: 4, GPE0_EN: 4}

# What BootHealthDxe reports, and when: code 0 at its start (and at a
# pause), the others from the check five seconds later.
CODE_STARTED = 0
CODE_NO_DISPLAY = 3
CODE_NO_STORAGE = 4
CODE_NEITHER = 5
CODE_MEANING = {CODE_STARTED: "started", CODE_NO_DISPLAY: "no display", CODE_NO_STORAGE: "no storage",
                CODE_NEITHER: "neither"}
CODES_NOTHING_FOUND = [CODE_NO_DISPLAY, CODE_NO_STORAGE, CODE_NEITHER]
BOOT_CHECK_DELAY = 50_000_000  # the check timer's trigger: five seconds in SetTimer's 100 ns units

# The protocols whose installation pauses and resumes the check.
PAUSE_SIGNAL_GUID = "073E7E01-2611-4E85-B896-A3B6767CBA00"
RESUME_SIGNAL_GUID = "B9B038B0-E2B6-4AAB-9435-4165ECFED032"
SIGNALS = {PAUSE_SIGNAL_GUID: "pause", RESUME_SIGNAL_GUID: "resume"}

# The 8042: data port, and command port; the command byte EcPlatformDxe
# writes, with the command that writes it.
KBC_DATA = 0x60
KBC_COMMAND = 0x64
KBC_PORTS = frozenset({KBC_DATA, KBC_COMMAND})
KBC_WRITE_COMMAND_BYTE = 0x60
KBC_COMMAND_BYTE = 0x41
KBC_WRITES = [(KBC_COMMAND, KBC_WRITE_COMMAND_BYTE), (KBC_DATA, KBC_COMMAND_BYTE)]

# The hotkey: its key's scan code, and the software SMI each keystroke raises.
HOTKEY_SCAN_CODE = 0x23
HOTKEY_SMI_COMMAND = 0xA5
HOTKEY_SMI_DATA = 0x01

# The Setup variable's buffer, the size GetVariable is asked for.
SETUP_BUFFER_SIZE = 3370
