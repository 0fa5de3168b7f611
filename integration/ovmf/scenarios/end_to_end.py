"""Scenarios through the firmware's own services instead of doubles:

- the hotkey's SMI raised by the SMM build's own SMM Control2, seen as QEMU
  traces the APM ports (apm-io): the data byte to 0xB3, then the command
  byte to 0xB2. The firmware writes 0xB2 hundreds of times a boot itself, so
  only the writes between a keystroke's two marker lines count;
- the ECDT submitted to an ACPI support service that bridges to the
  firmware's EFI_ACPI_TABLE_PROTOCOL, read back from the XSDT, with our
  SSDT beside it, and then read by Debian's cloud kernel;
- the shared SetAcpiTable cases, run by the harness's own double.
"""
from integration.facts import HOTKEY_SCAN_CODE, HOTKEY_SMI_COMMAND, HOTKEY_SMI_DATA
from integration.ovmf import ecdt, linux
from integration.ovmf.checks import check_entry_status
from integration.ovmf.machine import APM_CONTROL, APM_DATA
from integration.ovmf.readers import driver_calls, entry, hotkey_registrations, keystrokes
from integration.ovmf.timeline import match
from integration.ovmf.uefi import TPL_APPLICATION, TPL_CALLBACK

from .ec_platform import check_key_data, check_submission
from .fake_pch import check_fake_pch_mapped, lp_pch
from .scenario import listed_in

SCENARIOS = []
scenario = listed_in(SCENARIOS)
SMI_WRITES = [(APM_DATA, HOTKEY_SMI_DATA), (APM_CONTROL, HOTKEY_SMI_COMMAND)]
ACPI_SUPPORT_CASES = 10  # the shared sequence's length (the double rules' ACPI support cases)


# ------------------------------------------------------------------ SMM Control2 of the SMM build

def hotkey_smis_outside_keystrokes(tl):
    """Writes of the hotkey's command byte to 0xB2 after the driver's start
    and outside every keystroke."""
    out, started, inside = [], False, False
    for item in tl.items:
        started = started or match("image.entry-begin", image="EcPlatformDxe")(item)
        if match("key.press-begin", scan=HOTKEY_SCAN_CODE)(item):
            inside = True
        elif match("key.press-notified", scan=HOTKEY_SCAN_CODE)(item):
            inside = False
        elif started and not inside and getattr(item, "port", None) == APM_CONTROL and item.value == HOTKEY_SMI_COMMAND:
            out.append(item)
    return out


def check_firmware_smis(c, tl, presses):
    c.equal([r for r in tl.records if r.kind.startswith("smm.")], [],
            "calls on an SMM Control2 double (none is installed)")
    found = keystrokes(tl)
    c.equal(len(found), presses, "keystrokes")
    for n, (end, items) in enumerate(found, 1):
        c.equal(end["notified"], 1, f"key notifications at keystroke {n}")
        located = driver_calls(items, "EcPlatformDxe", "LocateProtocol", guid="SmmControl2")
        c.equal([r["status"] for r in located], [0], f"the firmware's SMM Control2 located at keystroke {n}")
        c.equal([(w.port, w.value) for w in tl.port_writes({APM_CONTROL, APM_DATA}, items)], SMI_WRITES,
                f"APM port writes at keystroke {n}")
    c.equal(hotkey_smis_outside_keystrokes(tl), [], f"SMI command 0x{HOTKEY_SMI_COMMAND:X} outside the keystrokes")


@scenario("SmmControl.HotkeyArmedAtOnce", "platform acpi watch-keyboards start=EcPlatformDxe key key", smm=True)
def smm_hotkey_at_once(c, tl, boot=None):
    """The SMM build, no SMM double: the key registered on the console during
    the entry; each keystroke is one SMI through the firmware's Trigger."""
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    registered = hotkey_registrations(items)
    if c.equal(len(registered), 1, "key registrations during the entry"):
        check_key_data(c, registered[0])
    check_firmware_smis(c, tl, 2)


@scenario("SmmControl.HotkeyArmedLate",
          "platform acpi no-pointer start=EcPlatformDxe keyboard=textin keyboard=both key", smm=True)
def smm_hotkey_late(c, tl, boot=None):
    """The SMM build: the key registered at the first usable keyboard
    installation after the entry; its keystroke is one SMI."""
    check_entry_status(c, tl, "EcPlatformDxe")
    items, _ = entry(tl, "EcPlatformDxe")
    c.equal(hotkey_registrations(items), [], "key registrations during the entry")
    usable = tl.between(match("keyboard.installed", what="SimplePointer", double=2), match("key.press-begin"))
    registered = hotkey_registrations(usable)
    if c.equal(len(registered), 1, "registrations when double 2 gets both protocols"):
        check_key_data(c, registered[0])
    check_firmware_smis(c, tl, 1)


# ------------------------------------------------------------------ the shared ACPI support rules

@scenario("DoubleRules.AcpiSupportCases", "acpi-cases", drivers=())
def acpi_support_cases(c, tl, boot=None):
    """The harness's ACPI support double answers the shared SetAcpiTable
    sequence as the rules say (the host suite runs it on the simulator's)."""
    cases = tl.find("acpi-case")
    c.equal(len(cases), ACPI_SUPPORT_CASES, "cases run")
    for r in cases:
        c.equal(r["agrees"], "yes", f"case {r['name']} answered as the rules say")


# ------------------------------------------------------------------ the firmware's ACPI tables and Linux

def ssdt_file(gpe):
    return {"opt/harness/ssdt": f"{{build}}/acpi/EcSsdt_Gpe{gpe}.aml"}


def bridge_calls(tl):
    return [(r.kind.split(".")[1], r["status"]) for r in tl.records if r.kind.startswith("acpi-bridge.")]


def check_installed_tables(c, tl, gpe):
    """Exactly one ECDT in the firmware's XSDT, the last one submitted, and
    our SSDT beside it."""
    tables = ecdt.installed(tl)
    ecdts = [t for t in tables if t[0] == "ECDT"]
    c.equal([t[0] for t in tables if t[3] is not None], ["SSDT", "ECDT"], "our tables in the XSDT, in order")
    if not c.equal(len(ecdts), 1, "ECDTs in the firmware's XSDT"):
        return
    _, length, sum_ok, body = ecdts[0]
    c.expect(sum_ok, "the installed ECDT's bytes sum to 0")
    c.equal(length, ecdt.LENGTH, "the installed ECDT's length")
    submitted = ecdt.tables(tl)
    if body is not None and c.equal(len(submitted), 1, "table handles the bridge names"):
        c.equal(body, list(submitted.values())[0], "the installed ECDT is the last copy submitted")
        got = bytearray(body)
        got[ecdt.CHECKSUM_OFFSET] = 0
        c.equal(bytes(got), ecdt.expected_table(gpe), f"the installed ECDT, GPE_BIT {gpe}")
        ecdt.check_with_iasl(c, body, gpe)


def check_linux(c, boot, gpe):
    quoted = linux.check_kernel_log(c, boot.serial, gpe)
    for line in quoted:
        c.figure(f"kernel: {line}")


def bridge_scenario(name, gpio_cfg, gpe, replace_cfg=None):
    later = f"gpio-cfg=0x{replace_cfg:X} acpi-bridge " if replace_cfg is not None else ""
    script = f"fake-pch platform acpi-bridge ssdt start=EcPlatformDxe {later}acpi-installed linux"

    def check(c, tl, boot):
        check_fake_pch_mapped(c, tl)
        check_entry_status(c, tl, "EcPlatformDxe")
        c.equal([r["status"] for r in tl.find("ssdt.install")], [0], "our SSDT installed")
        submissions = tl.find("acpi.SetAcpiTable")
        if replace_cfg is None:
            c.equal(len(submissions), 1, "SetAcpiTable calls")
            c.equal(bridge_calls(tl), [("InstallAcpiTable", 0)], "the bridge's calls on the firmware")
        elif c.equal(len(submissions), 2, "SetAcpiTable calls"):
            check_submission(c, submissions[0], 1, 0, "new", TPL_APPLICATION)
            handle = submissions[0]["handle-out"]
            check_submission(c, submissions[1], submissions[1]["instance"], handle, "replace", TPL_CALLBACK)
            c.equal(submissions[1]["handle-out"], handle, "the replaced table keeps its handle")
            c.equal(bridge_calls(tl), [("InstallAcpiTable", 0), ("UninstallAcpiTable", 0), ("InstallAcpiTable", 0)],
                    "the bridge's calls on the firmware: the old table out, the new one in")
        check_installed_tables(c, tl, gpe)
        check_linux(c, boot, gpe)
    routing = f"GPIO_CFG 0x{gpio_cfg:08X}" + (f", then 0x{replace_cfg:08X} and a second ACPI support instance"
                                              if replace_cfg is not None else "")
    check.__doc__ = f"{routing}: one ECDT with GPE {gpe} in the firmware's tables, and Linux takes the EC from it."
    scenario(name, script, fake_pch=lp_pch(gpio_cfg), fw_cfg_files=ssdt_file(gpe), kernel=True,
             linux_cmdline=linux.CMDLINE, os_ec=True)(check)


# GPP_E in GPE0_DW0: pad 16 raises GPE 16, inside q35's block.
bridge_scenario("AcpiBridge.EcdtAtEntry_Gpe16", 0x00000044, 16)
# No GPE0 field routes GPP_E: the shared GPE 111, beyond q35's block.
bridge_scenario("AcpiBridge.EcdtAtEntry_Gpe111", 0x00000000, 111)
# Published with GPE 111 at the entry, rerouted to GPE0_DW1 (GPE 48) and
# replaced through a second instance: the kernel must see only the second.
bridge_scenario("AcpiBridge.EcdtReplaced_Gpe48", 0x00000000, 48, replace_cfg=0x00000340)
