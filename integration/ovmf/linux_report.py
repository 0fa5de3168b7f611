"""The main job's second boot: the SMM build of OVMF with the firmware's own
SMM Control2 and ACPI tables, a keystroke of the hotkey, then Debian's
cloud kernel, and what that kernel said about our EC, quoted from its log."""
import os

from . import linux, machine
from .checks import Checks
from .end_to_end import APM_CONTROL, APM_DATA, check_installed_tables, keystrokes
from .scenarios import lp_pch

SCRIPT = "setup=2.0 fake-pch platform acpi-bridge ssdt watch-keyboards start=EcPlatformDxe key acpi-installed linux"
GPIO_CFG = 0x00000340  # GPP_E to GPE0_DW1: GPE 48
GPE = 48


def report(build):
    """Prints the boot's findings; False when it could not be made or
    Linux did not say what it must."""
    print(f"\n== Through the firmware's own services, then Linux (SMM build, harness script: {SCRIPT})")
    kernel, looked_for = linux.kernel()
    config = machine.MachineConfig(smm=True, fake_pch=lp_pch(GPIO_CFG), os_ec=True, linux_cmdline=linux.CMDLINE,
                                   fw_cfg_files={"opt/harness/ssdt": os.path.join(build, "acpi", f"EcSsdt_Gpe{GPE}.aml")})
    missing = machine.missing_firmware(config) or (None if kernel else f"no Linux kernel: looked for {looked_for}")
    if missing:
        print(f"   not booted: {missing}")
        return False
    boot = machine.boot(os.path.join(build, "HarnessApp.efi"), [os.path.join(build, "EcPlatformDxe.efi")], SCRIPT,
                        config, kernel=kernel)
    tl = boot.timeline
    start = tl.first("linux start")
    started = f"{start.time - tl.lines[0].time:.2f} s after its own start" if start else "NOT AT ALL"
    print(f"   boot to the kernel's end {boot.seconds:.1f} s; the harness started the kernel {started}")
    for n, (_, items) in enumerate(keystrokes(tl), 1):
        writes = ", ".join(f"{w.value:#04x} to port {w.port:#x}" for w in tl.port_writes({APM_CONTROL, APM_DATA}, items))
        print(f"   keystroke {n}, the firmware's SMM Control2 Trigger: {writes}")
    for line in tl.find("acpi-bridge "):
        print(f"   ACPI support bridge: {line.text[len('acpi-bridge '):]}")
    checks = Checks()
    check_installed_tables(checks, tl, GPE)
    print("   What Linux said about our EC:")
    for line in linux.check_kernel_log(checks, boot.serial, GPE):
        print(f"     {line}")
    for failure in checks.failures:
        print(f"   FAIL: {failure}")
    return not checks.failures
