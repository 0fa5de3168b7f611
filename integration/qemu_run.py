"""Runs one OVMF scenario: boots the harness and the driver images in QEMU
(q35, TCG) and checks what the drivers did.

    python3 -m integration.qemu_run --build build --list
    python3 -m integration.qemu_run --build build --scenario EcPlatform.EcdtAtEntry [--verbose] [--keep DIR]
    python3 -m integration.qemu_run --build build --scenario Dispatched.EcPlatform.EcdtAtEntry

Each check runs twice on the boot's records: as they came, and with every
report's text for people reworded; the scenario fails if the two differ, so
no check reads a wording. --reworded boots the harness (HarnessAppReworded)
or the firmware image (<image>Reworded.fd, its stand-in) built with every
text reworded.

Exit status 0 when the harness carried out the scenario and every check held,
77 when this machine lacks the firmware file the scenario needs (a skip, never
a pass).
"""
import argparse
import copy
import dataclasses
import os
import sys

from integration.ovmf import linux, machine
from integration.ovmf.checks import Checks
from integration.ovmf.records import Record
from integration.ovmf.scenarios import SCENARIOS


SKIPPED = 77
REWORDED = "Reworded"  # the name's end of the builds with every text reworded
REWORDED_BUILD_LEAD = "reworded: "  # how their texts begin (integration/firmware/report/Report.cpp)


def machine_for(build, scenario):
    files = {name: path.format(build=build) for name, path in (scenario.config.fw_cfg_files or {}).items()}
    return dataclasses.replace(scenario.config, fw_cfg_files=files)


def not_finished(scenario, result):
    if not scenario.kernel:
        return "the harness did not finish the scenario"
    refused = result.timeline.first("linux.load")
    if refused:
        return f"the firmware did not load the kernel: LoadImage status {refused['status']:#x}"
    return "the Linux kernel did not boot to its end after the harness started it"


def reword(text):
    """Another wording of a report's text for people: its words in reverse
    order, their letters' case swapped."""
    return "reworded: " + " ".join(reversed(text.split())).swapcase()


def reworded(timeline):
    """The same boot with every report's text for people reworded."""
    out = copy.copy(timeline)
    out.items = [dataclasses.replace(i, text=reword(i.text)) if isinstance(i, Record) else i for i in timeline.items]
    return out


def judge(scenario, result):
    """The checks of the scenario on the boot, and the proof that they read
    no report's wording: the same checks on the boot's records with every
    text reworded must come out the same."""
    checks = Checks()
    checks.failures += [f"a report the runner cannot read: {m}" for m in result.timeline.malformed]
    scenario.check(checks, result.timeline, result)
    again = Checks()
    scenario.check(again, reworded(result.timeline), result)
    if (again.failures, again.figures) != (checks.failures[len(result.timeline.malformed):], checks.figures):
        changed = sorted(set(again.failures + again.figures) ^ set(checks.failures + checks.figures))
        checks.failures.append(f"the check reads the reports' wording: rewording them changes {changed}")
    return checks


def run(build, scenario, keep=None, verbose=False, reworded=False):
    """True, False, or SKIPPED."""
    missing = machine.missing_firmware(scenario.config)
    if missing:
        print(f"== {scenario.name}: SKIP ({missing})")
        return SKIPPED
    kernel = None
    if scenario.kernel:
        kernel, looked_for = linux.kernel()
        if kernel is None:
            print(f"== {scenario.name}: FAIL")
            print(f"   FAIL: no Linux kernel to boot: looked for {looked_for}")
            return False
    built = REWORDED if reworded else ""
    if scenario.firmware:
        result = machine.boot(None, [], scenario.script, machine_for(build, scenario), scenario.timeout, keep,
                              kernel, firmware=os.path.join(build, f"{scenario.firmware}{built}.fd"))
    else:
        images = [os.path.join(build, f"{d}.efi") for d in scenario.drivers]
        result = machine.boot(os.path.join(build, f"HarnessApp{built}.efi"), images, scenario.script,
                              machine_for(build, scenario), scenario.timeout, keep, kernel)
    if result.passed:
        checks = judge(scenario, result)
        if reworded:
            plain = [r for r in result.timeline.records if not r.text.startswith(REWORDED_BUILD_LEAD)]
            checks.expect(not plain, f"every report's text reworded by the build: not {[str(r) for r in plain[:3]]}")
    else:
        checks = Checks()
        checks.failures.append(f"{not_finished(scenario, result)} (QEMU status {result.exit_status})")
    ok = not checks.failures
    print(f"== {scenario.name}: {'PASS' if ok else 'FAIL'} (boot {result.seconds:.1f} s)")
    print(f"   script: {scenario.script}")
    for figure in checks.figures:
        print(f"   figure: {figure}")
    for failure in checks.failures:
        print(f"   FAIL: {failure}")
    if verbose or not ok:
        for r in result.timeline.records:
            print(f"   | {r}  ({r.text})")
        if not result.timeline.records:
            print(result.console[-3000:])
        if scenario.kernel and not ok:
            print("   kernel log, last lines:")
            for line in result.serial.splitlines()[-40:]:
                print(f"   > {line}")
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="folder with HarnessApp.efi and the driver images")
    parser.add_argument("--scenario", action="append", default=[])
    parser.add_argument("--list", action="store_true", help="every scenario's name and time-out in seconds")
    parser.add_argument("--keep", help="keep the trace and console of the boot in this folder")
    parser.add_argument("--verbose", action="store_true", help="print every report line")
    parser.add_argument("--reworded", action="store_true",
                        help="boot the builds of the harness and the stand-in with every report's text reworded")
    args = parser.parse_args()
    if args.list:
        print("\n".join(f"{name} {s.timeout:g}" for name, s in SCENARIOS.items()))
        return 0
    unknown = [n for n in args.scenario if n not in SCENARIOS]
    if unknown or not args.scenario:
        parser.error(f"unknown or no scenario: {unknown}; --list shows them")
    results = [run(args.build, SCENARIOS[n], args.keep, args.verbose, args.reworded) for n in args.scenario]
    if all(r is SKIPPED for r in results):
        return SKIPPED
    return 0 if all(r is True or r is SKIPPED for r in results) else 1


if __name__ == "__main__":
    sys.exit(main())
