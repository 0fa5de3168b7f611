"""The drivers on a fake LP PCH (the chipset's configuration windows as
shared memory that the runner presets and reads back): the SMI-source guard
puts back what it covers, and the ECDT carries the GPE that GPIO_CFG routes
the EC's pad to."""
from integration.facts import CODE_STARTED
from integration.ovmf import fakepch
from integration.ovmf.checks import check_entry_status
from integration.ovmf.readers import boot_health_start, entry, records

from .boot_health import check_reports
from .ec_platform import check_table
from .scenario import listed_in

SCENARIOS = []
scenario = listed_in(SCENARIOS)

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
    mapped = [r for r in tl.records if r.kind.startswith("fakepch.")]
    c.expect(len(mapped) == 2 and all(r.is_("fakepch.mapped", marker="ok") for r in mapped),
             f"the fake PCH windows are in place: {[str(r) for r in mapped]}")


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
    check_reports(c, tl, items, [CODE_STARTED], "during the entry")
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
    meddled = records(items, "meddle.pad-smi-off")
    if not c.equal(len(meddled), 1, "changes made while the pad's SMI was off, during the report"):
        return
    trap1_after = meddled[0]["trap1-now"]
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
        c.equal(len(tl.find("acpi.SetAcpiTable")), 1, "SetAcpiTable calls")
        check_table(c, tl, gpe)
        c.equal(changed_registers(pch, boot.fake_pch), {}, "registers the EC platform driver wrote")
    check.__doc__ = f"GPIO_CFG 0x{gpio_cfg:08X} on an LP PCH: GPE_BIT {gpe} in the ECDT."
    scenario(name, "fake-pch platform acpi start=EcPlatformDxe", fake_pch=pch)(check)


# GPP_E (group 4) in GPE0_DW1, bits above 11 set: pad 16 raises GPE 32 + 16.
ecdt_gpe_scenario("FakePch.EcdtGpe_Dw1", 0xABCD0340, 48)
# GPP_E in both GPE0_DW0 and GPE0_DW1: the lower block wins.
ecdt_gpe_scenario("FakePch.EcdtGpe_Dw0WinsOverDw1", 0x00000044, 16)
