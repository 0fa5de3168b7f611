"""The differential check: one OVMF scenario run in both worlds, the
driver-visible records of each driver image compared.

    python3 -m integration.differential --build build --scenario EcPlatform.EcdtAtEntry
    python3 -m integration.differential --list      (--cannot: those not compared, and why)

Exit status 0 when every stream is equal and every intended difference of
the scenario dropped something, 1 when not, 77 when OVMF is missing here.
"""
import argparse
import os
import subprocess
import sys

from integration.ovmf import machine
from integration.qemu_run import SKIPPED, machine_for

from . import compare, differences, records, scenarios
from .normalise import normalise

CONTEXT = 3  # equal records printed before a difference


def simulator_records(build, scenario):
    cmd = [os.path.join(build, "bench", "run_script"), *scenarios.run_script_options(scenario.config),
           scenario.script]
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise RuntimeError(f"run_script failed ({done.returncode}): {done.stderr.strip()}")
    return records.from_simulator(done.stdout.splitlines())


def ovmf_records(build, scenario):
    images = [os.path.join(build, f"{d}.efi") for d in scenario.drivers]
    boot = machine.boot(os.path.join(build, "HarnessApp.efi"), images, scenario.script,
                        machine_for(build, scenario), scenario.timeout)
    if not boot.passed:
        raise RuntimeError(f"the OVMF boot did not finish the scenario (QEMU status {boot.exit_status})")
    return boot.timeline, boot.seconds


def print_table(name):
    print("intended differences:")
    for e in differences.TABLE:
        mark = "*" if name in e.scenarios else " "
        print(f" {mark} [{e.side}] {e.what}: {e.why}")


def check(build, name):
    scenario = scenarios.by_name(name)
    if len(scenario.drivers) != 1:
        print(f"FAIL: {name} loads {len(scenario.drivers)} drivers; the doubles' reports name no caller")
        return False
    missing = machine.missing_firmware(scenario.config)
    if missing:
        print(f"== {name}: SKIP ({missing})")
        return SKIPPED
    driver = scenario.drivers[0]
    print(f"== Differential {name}")
    print(f"   script: {scenario.script}")
    print(f"   run_script options: {' '.join(scenarios.run_script_options(scenario.config))}")
    print_table(name)
    sim = simulator_records(build, scenario)
    timeline, seconds = ovmf_records(build, scenario)
    dropped = {}
    a = normalise(records.from_ovmf(timeline, driver), driver, differences.OVMF, name, dropped)
    b = normalise(sim, driver, differences.SIMULATOR, name, dropped)
    for i, e in enumerate(differences.TABLE):
        if name in e.scenarios:
            print(f"   intended difference '{e.what}': {dropped.get(i, 0)} records dropped")
    stale = differences.stale(name, dropped)
    for e in stale:
        print(f"   FAIL: the intended difference '{e.what}' matches nothing in {name}")
    ok = not stale
    print(f"   {driver}: {len(a)} records from OVMF (boot {seconds:.1f} s), {len(b)} from the simulator")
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
    parser.add_argument("--scenario")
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
    if not args.scenario:
        parser.error("--scenario or --list")
    result = check(args.build, args.scenario)
    return SKIPPED if result == SKIPPED else (0 if result else 1)


if __name__ == "__main__":
    sys.exit(main())
