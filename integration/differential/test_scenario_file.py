"""The real-firmware side's reader of scenario files on the table the
simulator's reader is given too (tests/scenario_files/cases.txt): a good file
gives its machine and script; a bad one is refused by both command lines
(run_script --file, python3 -m integration.differential --file) with one line
naming what is wrong, a non-zero exit and nothing on stdout.

    python3 -m integration.differential.test_scenario_file BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile

from integration.differential import scenario_file

CASES = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "scenario_files", "cases.txt")
CASE_START, GOOD, BAD = "=== ", "ok", "refused "
PRESET = scenario_file.PCH_PRESET


def cases():
    out = []
    with open(CASES, encoding="utf-8") as f:
        for line in f:
            if line.startswith(CASE_START):
                name, expected = line[len(CASE_START):].split("|", 1)
                out.append([name.strip(), [x.strip() for x in expected.split("|")], ""])
            elif out:
                out[-1][2] += line
    return out


def machine_failures(description, words):
    """What of the machine differs from the words the case names."""
    named = set(words.split())
    failures = []
    for word, (setting, value) in scenario_file.MACHINE_WORDS.items():
        if getattr(description.config, setting) != (value if word in named else not value):
            failures.append(f"{setting} is {getattr(description.config, setting)}")
    presets = [f"{PRESET}0x{a:X}:{w}=0x{v:X}" for a, (w, v) in sorted((description.config.fake_pch or {}).items())]
    expected = sorted((w for w in named if w.startswith(PRESET)), key=lambda w: int(w[len(PRESET):].split(":")[0], 0))
    if presets != expected:
        failures.append(f"presets {presets}")
    return failures


def refused_by(command, line):
    """What is wrong with how command refused a file, or None."""
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    lines = done.stderr.splitlines()
    if done.returncode == 0 or done.stdout or len(lines) != 1 or not lines[0].endswith(f": {line}"):
        return f"{command[-1]}: exit {done.returncode}, stdout {done.stdout[:80]!r}, stderr {done.stderr!r}"
    return None


# Good files for the simulator alone that the differential check refuses:
# it compares the one driver a file starts.
ONE_DRIVER_CASES = [
    ("two drivers", "platform acpi start=EcPlatformDxe start=BootHealthDxe wait=100\n",
     "the script starts 2 drivers (EcPlatformDxe, BootHealthDxe); the check compares one a file, since the "
     "doubles' records name no caller"),
    ("no driver", "platform acpi\n", "the script starts no driver (start=EcPlatformDxe or start=BootHealthDxe)"),
]


def one_driver_a_file(build):
    failures = []
    for name, text, line in ONE_DRIVER_CASES:
        with tempfile.NamedTemporaryFile("w", suffix=".scenario") as f:
            f.write(text)
            f.flush()
            alone = subprocess.run([os.path.join(build, "bench", "run_script"), "--file", f.name],
                                   capture_output=True, text=True, timeout=120)
            if alone.returncode != 0:
                failures.append(f"{name}: run_script refused it: {alone.stderr.strip()}")
            problem = refused_by([sys.executable, "-m", "integration.differential", "--build", build, "--file",
                                  f.name], line)
            if problem:
                failures.append(f"{name}: {problem}")
    return failures


def main():
    build = sys.argv[1]
    failures = []
    for name, expected, text in cases():
        with tempfile.NamedTemporaryFile("w", suffix=".scenario") as f:
            f.write(text)
            f.flush()
            if expected[0].startswith(BAD):
                line = expected[0][len(BAD):]
                for command in ([os.path.join(build, "bench", "run_script"), "--file", f.name],
                                [sys.executable, "-m", "integration.differential", "--build", build, "--file", f.name]):
                    problem = refused_by(command, line)
                    if problem:
                        failures.append(f"{name}: {problem}")
                continue
            try:
                description = scenario_file.read(f.name)
            except scenario_file.BadScenarioFile as e:
                failures.append(f"{name}: refused a good file: {e}")
                continue
        failures += [f"{name}: {x}" for x in machine_failures(description, expected[0][len(GOOD):])]
        if description.script != expected[1]:
            failures.append(f"{name}: script {description.script!r}")
    failures += one_driver_a_file(build)
    for f in failures:
        print("FAIL:", f)
    print(f"{len(cases())} scenario files read")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
