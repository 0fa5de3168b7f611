"""One boot of OVMF under QEMU (q35, TCG), on one of two paths:

- the harness path: Debian's OVMF code image, and a test volume, a folder
  that QEMU presents as a FAT drive, with the harness as
  EFI/BOOT/BOOTX64.EFI and the driver images beside it;
- the dispatched path: a firmware image of ours whose DXE volume holds the
  drivers and the stand-in, which the DXE core dispatches; the test volume
  stays empty.

The scenario script reaches the harness or the stand-in as a fw_cfg file.
Every boot gets a fresh copy of the VARS file, so no variable survives from
one boot to the next. OVMF_CODE, OVMF_VARS and QEMU in the environment name
other files and another QEMU.
"""
import os
import shutil
import subprocess
import tempfile
import time
from dataclasses import dataclass, field

from integration.facts import MAILBOX_COMMAND, MAILBOX_DATA

from . import fakepch
from .timeline import Timeline

OVMF_CODE = os.environ.get("OVMF_CODE", "/usr/share/OVMF/OVMF_CODE_4M.fd")
OVMF_VARS = os.environ.get("OVMF_VARS", "/usr/share/OVMF/OVMF_VARS_4M.fd")
QEMU = os.environ.get("QEMU", "qemu-system-x86_64")
# The SMM build: SMM Control2 is the firmware's own, its Trigger writes the
# data byte to port 0xB3 and the command byte to 0xB2. Its variables are
# the plain VARS file: with keys enrolled an unsigned harness never runs.
OVMF_CODE_SMM = os.environ.get("OVMF_CODE_SMM", "/usr/share/OVMF/OVMF_CODE_4M.secboot.fd")
APM_CONTROL, APM_DATA = 0xB2, 0xB3  # q35's APM ports: a write of the control port raises the SMI
HARNESS_EXIT_PASS = 1  # isa-debug-exit: (code 0 << 1) | 1


@dataclass
class MachineConfig:
    """What QEMU gives the machine beyond the fixed q35 board."""
    ec_present: bool = True     # debugcon at the mailbox ports: a ready EC
    display: bool = False       # a VGA device, whose GOP OVMF installs
    sata17_disk: bool = False   # an AHCI controller at 00:17.0 with a small disk
    fake_pch: dict = None       # fakepch register presets, or None for no fake PCH
    trace_reads: bool = False   # trace every port read too (about 1M lines, 130 MB a boot)
    smm: bool = False           # the SMM build of OVMF, SMM on
    fw_cfg_files: dict = None   # fw_cfg name -> host file
    linux_cmdline: str = None   # the harness may start the kernel: its command line, serial to a file
    os_ec: bool = False         # a ready EC at 0x62/0x66 for the OS: ports read 0, writes kept


def missing_firmware(config):
    """Why the machine cannot boot here, or None."""
    code = OVMF_CODE_SMM if config.smm else OVMF_CODE
    return None if os.path.exists(code) else f"no OVMF firmware file {code}"


@dataclass
class Boot:
    passed: bool                # the harness carried out every step
    exit_status: object         # QEMU's exit status, None on timeout
    seconds: float
    timeline: Timeline
    console: str                # the debug console as text, for failures
    fake_pch: dict = field(default_factory=dict)  # window name -> final bytes
    serial: str = ""            # the serial console: the kernel's log in a Linux boot


def firmware_arguments(config, firmware=None):
    """firmware: a code image of ours in place of Debian's."""
    if not config.smm:
        return ["-machine", "q35,accel=tcg", "-drive", f"if=pflash,format=raw,readonly=on,file={firmware or OVMF_CODE}"]
    return ["-machine", "q35,accel=tcg,smm=on", "-global", "driver=cfi.pflash01,property=secure,value=on",
            "-drive", f"if=pflash,format=raw,readonly=on,file={firmware or OVMF_CODE_SMM}"]


def qemu_command(work, esp, config, script, trace, firmware=None, kernel=None):
    """kernel: the kernel that the firmware's own boot manager starts (QEMU's -kernel)."""
    serial = f"file:{os.path.join(work, 'serial.log')}" if config.linux_cmdline is not None else "none"
    cmd = [
        QEMU, *firmware_arguments(config, firmware), "-m", "512" if config.linux_cmdline else "256",
        "-nographic", "-no-reboot", "-serial", serial, "-monitor", "none",
        "-drive", f"if=pflash,format=raw,file={os.path.join(work, 'vars.fd')}",
        "-drive", f"format=raw,file=fat:rw:{esp}",
        "-chardev", f"file,id=log,path={os.path.join(work, 'console.log')},mux=on",
        "-device", "isa-debugcon,iobase=0x402,chardev=log",
        "-device", "isa-debug-exit,iobase=0xf4,iosize=1",
        # QEMU option values take a comma as ",,".
        "-fw_cfg", "name=opt/harness/scenario,string=" + script.replace(",", ",,"),
        "-msg", "timestamp=on", "-trace", "memory_region_ops_write", "-D", trace,
    ]
    if config.ec_present:
        # A ready EC: the ports read 0 (no status bit set) and keep every byte.
        cmd += ["-device", f"isa-debugcon,iobase={MAILBOX_DATA:#x},chardev=log,readback=0",
                "-device", f"isa-debugcon,iobase={MAILBOX_COMMAND:#x},chardev=log,readback=0"]
    if not config.display:
        cmd += ["-vga", "none"]
    if config.sata17_disk:
        disk = os.path.join(work, "sata17.img")
        with open(disk, "wb") as f:
            f.truncate(1 << 20)
        cmd += ["-device", "ich9-ahci,id=sata17,addr=0x17",
                "-drive", f"if=none,id=disk17,format=raw,file={disk}",
                "-device", "ide-hd,drive=disk17,bus=sata17.0"]
    if config.fake_pch is not None:
        cmd += fakepch.qemu_arguments(work, config.fake_pch)
    if config.trace_reads:
        cmd += ["-trace", "memory_region_ops_read"]
    for name, path in (config.fw_cfg_files or {}).items():
        cmd += ["-fw_cfg", f"name={name},file={path}"]
    if kernel is not None:
        cmd += ["-kernel", kernel, "-append", config.linux_cmdline]
    elif config.linux_cmdline is not None:
        cmd += ["-fw_cfg", "name=opt/harness/linux-cmdline,string=" + config.linux_cmdline.replace(",", ",,")]
    if config.os_ec:
        cmd += ["-chardev", "null,id=os-ec-data", "-chardev", "null,id=os-ec-command",
                "-device", "isa-debugcon,iobase=0x62,chardev=os-ec-data,readback=0",
                "-device", "isa-debugcon,iobase=0x66,chardev=os-ec-command,readback=0"]
    return cmd


def boot(harness, drivers, script, config=None, timeout=120, keep_dir=None, kernel=None, firmware=None):
    """kernel: the Linux kernel that the harness's linux step starts, put on
    the test volume as vmlinuz.efi. harness None: a dispatched boot of
    firmware, a code image of ours whose stand-in runs the script; a kernel
    there is QEMU's -kernel, which the firmware's boot manager starts once
    the stand-in's script has let the boot go on."""
    config = config or MachineConfig()
    work = tempfile.mkdtemp(prefix="ovmf-boot-")
    try:
        esp = os.path.join(work, "esp")
        os.makedirs(os.path.join(esp, "EFI", "BOOT"))
        if harness is not None:
            shutil.copy(harness, os.path.join(esp, "EFI", "BOOT", "BOOTX64.EFI"))
        for driver in drivers:
            shutil.copy(driver, esp)
        if kernel and harness is not None:
            shutil.copy(kernel, os.path.join(esp, "vmlinuz.efi"))
        shutil.copy(OVMF_VARS, os.path.join(work, "vars.fd"))
        trace = os.path.join(work, "trace.log")
        started = time.monotonic()
        try:
            direct = kernel if harness is None else None
            status = subprocess.run(qemu_command(work, esp, config, script, trace, firmware, direct),
                                    stdin=subprocess.DEVNULL, capture_output=True,
                                    timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            status = None
        seconds = time.monotonic() - started
        console = read_text(os.path.join(work, "console.log"))
        if os.path.exists(trace):
            with open(trace, encoding="latin-1") as lines:
                timeline = Timeline(lines)
        else:
            timeline = Timeline([])
        passed = status == HARNESS_EXIT_PASS and timeline.first("result", verdict="PASS") is not None
        if config.linux_cmdline is not None:
            # The kernel ends the VM: it panics without a root file system, and
            # panic=-1 with -no-reboot makes that the end.
            handed_over = "linux.start" if harness is not None else "standin.done"
            passed = status == 0 and timeline.first(handed_over) is not None
        windows = fakepch.read_back(work) if config.fake_pch is not None else {}
        if keep_dir:
            os.makedirs(keep_dir, exist_ok=True)
            for name in ("trace.log", "console.log", "serial.log"):
                if os.path.exists(os.path.join(work, name)):
                    shutil.copy(os.path.join(work, name), keep_dir)
        serial = read_text(os.path.join(work, "serial.log"))
        return Boot(passed, status, seconds, timeline, console, windows, serial)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def read_text(path):
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        return f.read().decode("latin-1")
