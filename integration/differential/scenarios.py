"""The OVMF scenarios the differential check runs in both worlds, how each
machine maps to run_script's options, and the scenarios that cannot be
compared, with the reason."""
from integration.ovmf.scenarios import SCENARIOS

from .differences import BOOT_HEALTH_SCENARIOS, EC_SCENARIOS

COMPARED = EC_SCENARIOS + BOOT_HEALTH_SCENARIOS

# QEMU's q35 under OVMF always has its console (a keyboard, and a graphics
# output when there is a display) and the runner's test volume; the
# simulator's q35 gains them with these options.
ALWAYS = ("--ovmf-console", "--test-volume")

CANNOT_COMPARE = {
    "EcPlatform.HotkeyFirstOfTwo": "OVMF orders its console keyboard after the harness's doubles in a handle "
                                   "search; the simulator orders handles by creation",
    "linux, acpi-bridge, ssdt, acpi-installed, acpi-cases": "the simulator has no kernel, no ACPI tables of the "
                                                            "firmware's and no fw_cfg: run_script refuses them",
    "Dispatched.*": "the dispatched path runs the drivers from our firmware image, whose DXE core the simulator "
                    "does not model",
    "FakePch.*": "the fake PCH's registers are memory QEMU does not trace; only port and MMIO records would differ, "
                 "and this check compares calls",
}


def by_name(name):
    if name not in SCENARIOS:
        raise KeyError(f"no OVMF scenario {name}")
    return SCENARIOS[name]


def run_script_options(config):
    """run_script's options for a machine, or a ValueError naming what of it
    the simulator's machine has no option for."""
    if config.smm or config.fake_pch is not None or config.linux_cmdline is not None or config.os_ec \
            or config.fw_cfg_files:
        raise ValueError("the machine has SMM, a fake PCH, a kernel, an OS EC or fw_cfg files")
    options = list(ALWAYS)
    if not config.ec_present:
        options.append("--no-ec")
    if config.display:
        options.append("--display")
    if config.sata17_disk:
        options.append("--sata17-disk")
    return options
