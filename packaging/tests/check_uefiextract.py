#!/usr/bin/env python3
"""UEFIExtract, another parser than ours, reads a firmware image with no
parser message and lists our files with their sections in order:

    python3 -m packaging.tests.check_uefiextract <image> <module>...   (modules as modules.py names them)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from packaging import modules

SECTIONS = ["DXE dependency", "PE32 image", "UI"]


def failures_of(image, names):
    """What UEFIExtract's report of image says against our files of those names."""
    files = {str(modules.MODULES[name].guid): name for name in names}
    work = tempfile.mkdtemp(prefix="uefiextract-")
    try:
        copy = os.path.join(work, os.path.basename(image))
        shutil.copy(image, copy)
        run = subprocess.run(["UEFIExtract", copy, "report"], capture_output=True, text=True, cwd=work)
        with open(copy + ".report.txt", encoding="utf-8", errors="replace") as f:
            report = f.read().splitlines()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    failures = []
    if run.returncode != 0 or run.stdout.strip() or run.stderr.strip():
        failures.append(f"UEFIExtract status {run.returncode}, said: {run.stdout}{run.stderr}")
    for guid, name in files.items():
        at = [i for i, line in enumerate(report) if guid.upper() in line.upper()]
        if len(at) != 1 or not re.search(rf"\| DXE driver .*\| {name}$", report[at[0]].strip() if at else ""):
            failures.append(f"{name} ({guid}) is not one DXE driver file in the report: {[report[i] for i in at]}")
            continue
        found = [line.split("|")[1].strip() for line in report[at[0] + 1:at[0] + 1 + len(SECTIONS)]]
        if found != SECTIONS:
            failures.append(f"{name}'s sections: {found}, expected {SECTIONS}")
        else:
            print(f"{name}: {report[at[0]].split('|')[3].strip()} bytes, sections {', '.join(SECTIONS)}")
    return failures


def main():
    failures = failures_of(sys.argv[1], sys.argv[2:])
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
