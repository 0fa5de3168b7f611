"""A scenario file: one scenario for both worlds, written once. Plain text,
its machine words first, then the script; words part at spaces and line
ends, and a # comments out the rest of its line:

    # the check timer finds the display and the disk
    display sata17-disk
    start=BootHealthDxe wait=6000

The machine is QEMU's q35 under OVMF with its console keyboard and its test
volume; the machine words say what it has beyond that, among them the fake
PCH's register presets (pch-register=0xE00F8002:2=0x9D48). bench/run_script
reads the same file (--file, hostfw/script/ScenarioFile.cpp) for the
simulator's machine; the script's own words are checked by run_script and by
the harness, each naming a word it refuses.
"""
import dataclasses
import os
import re
import subprocess
import tempfile
from dataclasses import dataclass, field

from integration.ovmf import fakepch
from integration.ovmf.machine import MachineConfig

# Machine word -> the MachineConfig field it sets and to what.
MACHINE_WORDS = {
    "no-ec": ("ec_present", False),
    "display": ("display", True),
    "sata17-disk": ("sata17_disk", True),
    "trace-reads": ("trace_reads", True),  # QEMU traces port reads too: the driver's reads are compared
}
START = re.compile(r"^start=(\w+)$")
# A register of the fake PCH preset before the boot: pch-register=ADDRESS:BYTES=VALUE.
PCH_PRESET = "pch-register="
NUMBER = r"0[xX][0-9A-Fa-f]+|[0-9]+"
PRESET_FORM = re.compile(rf"^(?P<address>{NUMBER}):(?P<bytes>{NUMBER})=(?P<value>{NUMBER})$")
PRESET_WIDTHS = (1, 2, 4)


class BadScenarioFile(ValueError):
    """One line naming the word that is wrong."""


@dataclass
class Description:
    name: str
    config: MachineConfig
    script: str
    drivers: tuple = field(default=())
    machine_words: tuple = ()

    @property
    def words(self):
        return tuple(self.script.split())


def _words(text):
    return " ".join(line.split("#", 1)[0] for line in text.splitlines()).split()


def read_pch_preset(value):
    """(address, (bytes, value)) of a pch-register= value, or ValueError
    saying what is wrong, in run_script's words (hostfw/script/ScenarioFile.cpp)."""
    m = PRESET_FORM.match(value)
    if not m:
        raise ValueError("wants ADDRESS:BYTES=VALUE")
    address, width, number = (int(m[k], 0) for k in ("address", "bytes", "value"))
    if width not in PRESET_WIDTHS:
        raise ValueError("BYTES is 1, 2 or 4")
    if not any(base <= address and address + width <= base + size for _, base, size in fakepch.WINDOWS.values()):
        raise ValueError("the address lies in no fake PCH window")
    if number >> (8 * width):
        raise ValueError("the value does not fit its bytes")
    return address, (width, number)


def parse(text, name):
    """The Description of a scenario file's text, or BadScenarioFile."""
    config, machine, script, presets = MachineConfig(), [], [], {}
    for word in _words(text):
        if word.startswith(PCH_PRESET):
            if script:
                raise BadScenarioFile(f"{name}: machine word {word} after the script has begun")
            try:
                address, preset = read_pch_preset(word[len(PCH_PRESET):])
            except ValueError as e:
                raise BadScenarioFile(f"{name}: {word}: {e}") from None
            presets[address] = preset
            machine.append(word)
        elif word in MACHINE_WORDS:
            if script:
                raise BadScenarioFile(f"{name}: machine word {word} after the script has begun")
            machine.append(word)
            setting, value = MACHINE_WORDS[word]
            config = dataclasses.replace(config, **{setting: value})
        else:
            script.append(word)
    if not script:
        raise BadScenarioFile(f"{name}: no script after the machine words")
    if presets:
        config = dataclasses.replace(config, fake_pch=presets)
    drivers = tuple(dict.fromkeys(m[1] for m in map(START.match, script) if m))
    return Description(name, config, " ".join(script), drivers, tuple(machine))


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except (OSError, UnicodeDecodeError) as e:
        raise BadScenarioFile(f"{path}: cannot be read ({e.strerror if isinstance(e, OSError) else e})") from None
    return parse(text, path)


def render(config, script):
    """The scenario file of a machine and a script, or ValueError naming what
    of the machine no machine word says."""
    said = {s for s, _ in MACHINE_WORDS.values()} | {"fake_pch"}
    unsaid = [f.name for f in dataclasses.fields(MachineConfig)
              if getattr(config, f.name) != f.default and f.name not in said]
    if unsaid:
        raise ValueError(f"no machine word for {', '.join(unsaid)}")
    words = [w for w, (setting, value) in MACHINE_WORDS.items() if getattr(config, setting) == value]
    words += [f"{PCH_PRESET}{address:#x}:{width}={value:#x}"
              for address, (width, value) in sorted((config.fake_pch or {}).items())]
    return "\n".join([" ".join(words), script, ""]) if words else script + "\n"


RUN_SCRIPT_TIMEOUT = 120  # seconds


def run_simulator(build, name, config, script):
    """The simulator's trace (JSON lines) of a machine and a script, run_script
    reading them as a scenario file; RuntimeError with run_script's line, the
    file named as name, when it refuses or a step fails."""
    with tempfile.NamedTemporaryFile("w", suffix=".scenario") as f:
        f.write(render(config, script))
        f.flush()
        done = subprocess.run([os.path.join(build, "bench", "run_script"), "--file", f.name], capture_output=True,
                              text=True, timeout=RUN_SCRIPT_TIMEOUT)
    if done.returncode != 0:
        raise RuntimeError(done.stderr.strip().replace(f.name, name))
    return done.stdout.splitlines()
