"""The fake PCH: two ivshmem-plain devices whose shared memory is a file
each. The runner presets the registers in the files before the boot, the
harness moves the BARs to the PCH's fixed windows, and the runner reads the
files back after the VM has ended.

Window "pcie" is the PCI Express configuration space at 0xE0000000 (2 MiB:
bus 0 is all the drivers read); window "pcr" is the private configuration
register space at 0xFD000000 (16 MiB: every PCR port).
"""
import os

WINDOWS = {  # name: (PCI device on bus 0, physical base, size)
    "pcr": (0x11, 0xFD000000, 16 << 20),
    "pcie": (0x10, 0xE0000000, 2 << 20),
}
MARKER = b"FFAKPTCH"  # what the harness looks for at offset 0 of each window


def pcie(bus, device, function, offset):
    return 0xE0000000 + bus * 0x100000 + device * 0x8000 + function * 0x1000 + offset


def pcr(port, offset):
    return 0xFD000000 | (port << 16) | offset


def window_of(address):
    for name, (_, base, size) in WINDOWS.items():
        if base <= address < base + size:
            return name, address - base
    raise ValueError(f"0x{address:X} lies in no fake PCH window")


def images(registers):
    """The windows' bytes before the boot. registers: {physical address: (width in bytes, value)}."""
    out = {name: bytearray(size) for name, (_, _, size) in WINDOWS.items()}
    for image in out.values():
        image[0:8] = MARKER
    for address, (width, value) in registers.items():
        name, offset = window_of(address)
        out[name][offset:offset + width] = value.to_bytes(width, "little")
    return out


def qemu_arguments(work, registers):
    presets = images(registers)
    args = []
    for name, (device, _, size) in WINDOWS.items():
        path = os.path.join(work, f"fakepch-{name}.bin")
        with open(path, "wb") as f:
            f.write(presets[name])
        args += ["-object", f"memory-backend-file,id=fakepch-{name},share=on,mem-path={path},size={size}",
                 "-device", f"ivshmem-plain,memdev=fakepch-{name},addr=0x{device:x}"]
    return args


def read_back(work):
    out = {}
    for name in WINDOWS:
        path = os.path.join(work, f"fakepch-{name}.bin")
        if os.path.exists(path):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


def read(windows, address, width=4):
    name, offset = window_of(address)
    return int.from_bytes(windows[name][offset:offset + width], "little")
