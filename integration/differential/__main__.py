"""The differential check: one scenario run in both worlds, the
driver-visible records of each driver image compared.

    python3 -m integration.differential --build build --scenario EcPlatform.EcdtAtEntry
    python3 -m integration.differential --build build --file my.scenario   (scenario_file.py)
    python3 -m integration.differential --list      (--cannot: those not compared, and why)

Exit status 0 when every stream is equal and every intended difference of
the scenario dropped something, 1 when not, 77 when OVMF is missing here.
"""
import argparse
import os
import subprocess
import sys

from integration.ovmf import machine
from integration.qemu_run import SKIPPED

from . import compare, differences, scenario_file, scenarios, streams
from .normalise import normalise

CONTEXT = 3  # equal records printed before a difference
DEFAULT_TIMEOUT = 120  # seconds of one boot
REFUSED = 2  # run_script's exit status for a script or file it will not run


def simulator_records(build, description):
    """The simulator's records of the scenario, run_script reading the same
    scenario file; RuntimeError with run_script's line when it refuses."""
    return streams.from_simulator(scenario_file.run_simulator(build, description.name, description.config,
                                                              description.script))


def refuse_script_words(build, path):
    """BadScenarioFile with run_script's line when it refuses the file: the
    simulator's runner knows every word of the script, so a word neither side
    could carry out is refused before anything boots."""
    done = subprocess.run([os.path.join(build, "bench", "run_script"), "--file", path], capture_output=True,
                          text=True, timeout=120)
    if done.returncode == REFUSED:
        line = done.stderr.strip().removeprefix("run_script: ").removeprefix(f"{path}: ")
        raise scenario_file.BadScenarioFile(f"{path}: {line}")


def refuse_other_than_one_driver(description):
    """BadScenarioFile unless the script starts exactly one driver: the
    doubles' records name no caller, so each is taken for the one driver the
    file starts (run_script alone runs any number)."""
    drivers = description.drivers
    if not drivers:
        raise scenario_file.BadScenarioFile(f"{description.name}: the script starts no driver "
                                            f"(start=EcPlatformDxe or start=BootHealthDxe)")
    if len(drivers) > 1:
        raise scenario_file.BadScenarioFile(f"{description.name}: the script starts {len(drivers)} drivers "
                                            f"({', '.join(drivers)}); the check compares one a file, since the "
                                            f"doubles' records name no caller")


def ovmf_records(build, description, driver, timeout):
    images = [os.path.join(build, f"{d}.efi") for d in description.drivers]
    boot = machine.boot(os.path.join(build, "HarnessApp.efi"), images, description.script, description.config,
                        timeout)
    if not boot.passed:
        raise RuntimeError(f"the OVMF boot did not finish the scenario (QEMU status {boot.exit_status})")
    return streams.from_ovmf(boot.timeline, driver), boot.seconds


def print_table(description):
    print("intended differences:")
    for e in differences.TABLE:
        mark = "*" if differences.concerns(e, description) else " "
        print(f" {mark} [{e.side}] {e.what}: {e.why}")


def check(build, description, timeout=DEFAULT_TIMEOUT):
    name = description.name
    if len(description.drivers) != 1:
        print(f"FAIL: {name} starts {len(description.drivers)} drivers; the doubles' reports name no caller")
        return False
    missing = machine.missing_firmware(description.config)
    if missing:
        print(f"== {name}: SKIP ({missing})")
        return SKIPPED
    driver = description.drivers[0]
    print(f"== Differential {name}")
    print(f"   machine: {' '.join(description.machine_words) or '(q35 as it is)'}")
    print(f"   script: {description.script}")
    print_table(description)
    try:
        sim = simulator_records(build, description)
        ovmf, seconds = ovmf_records(build, description, driver, timeout)
    except RuntimeError as e:
        print(f"   FAIL: {e}")
        print(f"== {name}: FAIL")
        return False
    dropped = {}
    a = normalise(ovmf, driver, differences.OVMF, description, dropped)
    b = normalise(sim, driver, differences.SIMULATOR, description, dropped)
    for i, e in enumerate(differences.TABLE):
        if differences.concerns(e, description):
            print(f"   intended difference '{e.what}': {dropped.get(i, 0)} records dropped")
    stale = differences.stale(name, dropped)
    for e in stale:
        print(f"   FAIL: the intended difference '{e.what}' matches nothing in {name}")
    ok = not stale
    kinds = sorted({r.kind for r in a})
    print(f"   {driver}: {len(a)} records from OVMF (boot {seconds:.1f} s), {len(b)} from the simulator; "
          f"kinds compared: {', '.join(kinds)}")
    difference = compare.first_difference(a, b)
    if difference is not None:
        ok = False
        print(f"   FAIL: {driver}'s streams differ")
        for line in compare.describe(difference, a[max(0, difference[0] - CONTEXT):difference[0]]):
            print(f"   {line}")
    print(f"== {name}: {'PASS' if ok else 'FAIL'}")
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--scenario", help="one of the project's compared scenarios")
    parser.add_argument("--file", help="a scenario file: machine words, then the script")
    parser.add_argument("--list", action="store_true", help="the compared scenarios, one a line")
    parser.add_argument("--cannot", action="store_true", help="the scenarios not compared, and why")
    args = parser.parse_args()
    if args.list:
        print("\n".join(scenarios.COMPARED))
        return 0
    if args.cannot:
        for name, why in scenarios.CANNOT_COMPARE.items():
            print(f"{name}: {why}")
        return 0
    if bool(args.scenario) == bool(args.file):
        parser.error("--scenario, --file or --list")
    if args.file:
        try:
            description = scenario_file.read(args.file)
            refuse_script_words(args.build, args.file)
            refuse_other_than_one_driver(description)
        except scenario_file.BadScenarioFile as e:
            print(f"differential: {e}", file=sys.stderr)
            return 2
        result = check(args.build, description)
    else:
        result = check(args.build, scenarios.description(args.scenario), scenarios.by_name(args.scenario).timeout)
    return SKIPPED if result == SKIPPED else (0 if result else 1)


if __name__ == "__main__":
    sys.exit(main())
