"""The OVMF scenarios the differential check runs in both worlds, each as
the scenario file of its machine and script, and the scenarios that cannot
be compared, with the reason."""
import dataclasses

from integration.ovmf.scenarios import SCENARIOS

from . import scenario_file
from .differences import BOOT_HEALTH_SCENARIOS, EC_SCENARIOS, READS_TRACED

COMPARED = EC_SCENARIOS + BOOT_HEALTH_SCENARIOS

CANNOT_COMPARE = {
    # Passed when tried; left out as they repeat a compared scenario with other values.
    "EcPlatform.Setup_A0B1PollOnce, EcPlatform.HotkeySearch_NoCountWithoutArray, BootHealth.Codes_DisplayOnly, "
    "BootHealth.Codes_StorageOnly": "equal when tried; each repeats a compared scenario with other values, "
                                    "so its boot does not pay",
    "SmmControl.*": "the SMM build of OVMF: its own SMM Control2 raises the SMI, the simulator has only the double",
    "Picture.BootTimeline": "two drivers: the doubles' reports name no caller",
    "DoubleRules.AcpiSupportCases, AcpiBridge.*": "run_script refuses acpi-cases, acpi-bridge, ssdt, "
                                                  "acpi-installed and linux: no firmware ACPI tables, fw_cfg "
                                                  "or kernel in the simulator",
    "Dispatched.*": "our firmware image's DXE core chooses when each driver starts: EcPlatformDxe once "
                    "FaultTolerantWriteDxe brings the variable write service (38th image), BootHealthDxe a pass "
                    "later once the timer driver ran (51st); the simulator has no dispatcher, no depex evaluation and "
                    "none of the architectural protocols or OVMF images that decide that order, so a start= there is "
                    "the script's, not the core's, and the firmware state at entry (no keyboard, no console) differs",
}


def by_name(name):
    if name not in SCENARIOS:
        raise KeyError(f"no OVMF scenario {name}")
    return SCENARIOS[name]


def description(name):
    """The scenario file of an OVMF scenario, read as a user's file is: its
    machine in machine words, reads traced where READS_TRACED says."""
    scenario = by_name(name)
    config = dataclasses.replace(scenario.config, trace_reads=name in READS_TRACED)
    return scenario_file.parse(scenario_file.render(config, scenario.script), name)
