"""One scenario: a boot of OVMF with its own machine and harness script,
and the check on what the drivers did in it. Each feature's module keeps
its own list of them."""
from dataclasses import dataclass, field
from typing import Callable

from integration.ovmf.machine import MachineConfig

DEFAULT_TIMEOUT = 120  # seconds of one boot, QEMU included


@dataclass
class Scenario:
    name: str
    script: str
    check: Callable  # check(checks, timeline, boot)
    config: MachineConfig = field(default_factory=MachineConfig)
    drivers: tuple = ("EcPlatformDxe",)
    timeout: float = DEFAULT_TIMEOUT
    firmware: str = None  # our firmware image in the build folder, for the dispatched path
    kernel: bool = False  # the harness starts the Linux kernel


def listed_in(scenarios):
    """A decorator that makes a check a scenario of the list scenarios:

        @scenario("EcPlatform.EcdtAtEntry", "platform acpi start=EcPlatformDxe")
        def ecdt_at_entry(c, tl, boot=None): ...

    with the machine's settings (MachineConfig's fields) as keywords."""
    def scenario(name, script, drivers=("EcPlatformDxe",), timeout=DEFAULT_TIMEOUT, firmware=None, kernel=False,
                 **config):
        def add(check):
            scenarios.append(Scenario(name, script, check, MachineConfig(**config), drivers, timeout, firmware,
                                      kernel))
            return check
        return add
    return scenario
