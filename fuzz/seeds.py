#!/usr/bin/env python3
"""Writes the hand-made seeds of the fuzz corpus (fuzz/corpus/<target>/seed-*).
The other files there are inputs that fuzzing runs kept (libFuzzer -merge=1)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def node(kind, sub, payload=b"", length=None):
    return bytes([kind, sub]) + struct.pack("<H", 4 + len(payload) if length is None else length) + payload


PCI_ROOT = node(0x02, 0x01, struct.pack("<II", 0x0A0341D0, 0))
END = node(0x7F, 0xFF)


def pci(device, function):
    return node(0x01, 0x01, bytes([function, device]))


SATA = node(0x03, 0x12, struct.pack("<HHH", 0, 0xFFFF, 0))
EMMC = node(0x03, 0x1D, bytes([0]))

WALK = {
    "sata": PCI_ROOT + pci(0x17, 0) + SATA + END,
    "emmc": PCI_ROOT + pci(0x1E, 4) + EMMC + END,
    "behind-root-port": PCI_ROOT + pci(0x1C, 0) + pci(0x17, 0) + SATA + END,
    "memory-mapped": node(0x01, 0x03, struct.pack("<IQQ", 4, 0x1000000, 0x1FFFFFF)) + END,
    "second-instance": PCI_ROOT + node(0x7F, 0x01) + pci(0x17, 0) + END,
    "zero-length": PCI_ROOT + node(0x03, 0x12, bytes(6), length=0) + pci(0x17, 0) + END,
    "long-node": PCI_ROOT + node(0x04, 0x03, bytes([0xEE]) * 20) + pci(0x1E, 4) + END,
    "empty": b"",
}


def setup(size, a=1, b=1, fill=0x5A, mode=0):
    """Setup content, then the area's fill and the mode byte, which the
    target takes from the end of its input."""
    content = bytearray([0xEE]) * size
    if size > 49:
        content[48], content[49] = a, b
    return bytes(content) + bytes([fill, mode])


SETUP = {
    "full": setup(3370),
    "just-long-enough": setup(50, a=2, b=0),
    "too-short": setup(49),
    "too-long": setup(3371),
    "empty": setup(0),
    "missing": setup(3370, mode=1),
    "read-fails": setup(3370, mode=2),
}


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, "seed-" + name), "wb") as f:
            f.write(data)


write("device_path_walk", WALK)
write("setup_variable", SETUP)
