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
    "EcPlatform.HotkeySearch_NothingWritten": "the simulator's trace gives the count of a search that wrote "
                                              "nothing as the driver's unwritten variable; the spy gives 0",
    # Passed when tried; left out as they repeat a compared scenario with other values.
    "EcPlatform.Setup_A0B1PollOnce, EcPlatform.HotkeySearch_NoCountWithoutArray, BootHealth.Codes_DisplayOnly, "
    "BootHealth.Codes_StorageOnly": "equal when tried; each repeats a compared scenario with other values, "
                                    "so its boot does not pay",
    "BootHealth.ReportAccessCounts": "its subject is the port reads of one report, which this check does not "
                                     "compare; its calls are those of AbsentEcDeadTimer's",
    "FakePch.*": "the fake PCH's register presets have no run_script option",
    "SmmControl.*": "the SMM build of OVMF: its own SMM Control2 raises the SMI, the simulator has only the double",
    "Picture.BootTimeline": "two drivers: the doubles' reports name no caller",
    "DoubleRules.AcpiSupportCases, AcpiBridge.*": "run_script refuses acpi-cases, acpi-bridge, ssdt, "
                                                  "acpi-installed and linux: no firmware ACPI tables, fw_cfg "
                                                  "or kernel in the simulator",
    "Dispatched.*": "our firmware image's DXE core dispatches the drivers, which the simulator does not model",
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
