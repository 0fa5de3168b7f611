#!/usr/bin/env python3
"""UEFIExtract, another parser than ours, reads a firmware image with no
parser message and lists our files with their sections in order:

    check_uefiextract.py <image> <module>...     (modules as packaging/modules.py names them)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import modules  # noqa: E402

SECTIONS = ["DXE dependency", "PE32 image", "UI"]


def main():
    image = sys.argv[1]
    files = {str(modules.MODULES[name].guid): name for name in sys.argv[2:]}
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
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
