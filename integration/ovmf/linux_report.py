"""The end of the main job's report: what the SMM build's own services did
with our drivers' requests (the hotkey's SMI through its SMM Control2, the
ECDT through the bridge to its ACPI tables), then what Debian's cloud
kernel said about our EC, quoted from its log."""
from . import linux
from .checks import Checks
from .machine import APM_CONTROL, APM_DATA
from .readers import keystrokes
from .scenarios.end_to_end import check_installed_tables


def report(boot, gpe):
    """Prints the findings; False when Linux did not say what it must."""
    tl = boot.timeline
    print("\n== Through the firmware's own services")
    for n, (_, items) in enumerate(keystrokes(tl), 1):
        apm = tl.port_writes({APM_CONTROL, APM_DATA}, items)
        writes = ", ".join(f"{w.value:#04x} to port {w.port:#x}" for w in apm)
        print(f"   keystroke {n}, the firmware's SMM Control2 Trigger: {writes or 'NO APM PORT WRITE'}")
    for r in tl.records:
        if r.kind.startswith("acpi-bridge."):
            print(f"   ACPI support bridge: {r.kind.split('.')[1]} key {r['key']:#x} status {r['status']:#x}")
    for r in tl.find("ssdt.install"):
        print(f"   our SSDT: length {r['length']} key {r['key']:#x} status {r['status']:#x}")
    handed = tl.first("standin.done")
    if handed:
        print(f"   the stand-in let the boot go on {handed.time - tl.records[0].time:.2f} s after its start; "
              f"QEMU's -kernel booted to its end {boot.seconds:.1f} s after the machine's start")
    checks = Checks()
    check_installed_tables(checks, tl, gpe)
    print("\n== What Linux said about our EC (its log on the serial console)")
    for line in linux.check_kernel_log(checks, boot.serial, gpe):
        print(f"   {line}")
    for failure in checks.failures:
        print(f"   FAIL: {failure}")
    return not checks.failures
