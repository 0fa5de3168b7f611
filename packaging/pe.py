"""The PE rules an image must meet before it goes into an FFS file, the same
as the image checker of tools/: PE32+, x64, and the subsystem its file type
needs.
"""
import struct

from .cli import InputError

DOS_MAGIC = b"MZ"
PE_SIGNATURE = b"PE\0\0"
DOS_PE_OFFSET = 0x3C          # e_lfanew
COFF_HEADER_SIZE = 20
MACHINE_X64 = 0x8664
MAGIC_PE32 = 0x10B
MAGIC_PE32_PLUS = 0x20B
SUBSYSTEM_OFFSET = 68         # in the optional header

SUBSYSTEM_EFI_APPLICATION = 10
SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11
SUBSYSTEM_EFI_RUNTIME_DRIVER = 12
SUBSYSTEM_NAMES = {
    SUBSYSTEM_EFI_APPLICATION: "EFI application",
    SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER: "EFI boot-service driver",
    SUBSYSTEM_EFI_RUNTIME_DRIVER: "EFI runtime driver",
}


def subsystem_name(subsystem):
    return f"{subsystem} ({SUBSYSTEM_NAMES.get(subsystem, 'not a UEFI subsystem')})"


def check_image(subject, data, subsystems):
    """Refuses data unless it is a PE32+ x64 image of one of the subsystems."""
    if len(data) < DOS_PE_OFFSET + 4 or data[:2] != DOS_MAGIC:
        what = "empty" if not data else "an ELF file" if data[:4] == b"\x7fELF" else "no MZ header"
        raise InputError(subject, f"not a PE image ({what})")
    pe, = struct.unpack_from("<I", data, DOS_PE_OFFSET)
    optional = pe + len(PE_SIGNATURE) + COFF_HEADER_SIZE
    if optional + SUBSYSTEM_OFFSET + 2 > len(data) or data[pe:pe + 4] != PE_SIGNATURE:
        raise InputError(subject, "not a PE image (no PE header where the DOS header points)")
    machine, = struct.unpack_from("<H", data, pe + 4)
    magic, = struct.unpack_from("<H", data, optional)
    subsystem, = struct.unpack_from("<H", data, optional + SUBSYSTEM_OFFSET)
    if magic != MAGIC_PE32_PLUS:
        raise InputError(subject, f"optional header magic 0x{magic:X}{' (PE32)' if magic == MAGIC_PE32 else ''}, "
                                  f"not PE32+ (0x{MAGIC_PE32_PLUS:X})")
    if machine != MACHINE_X64:
        raise InputError(subject, f"machine 0x{machine:04X}, not x64 (0x{MACHINE_X64:04X})")
    if subsystem not in subsystems:
        wanted = " or ".join(subsystem_name(s) for s in sorted(subsystems))
        raise InputError(subject, f"subsystem {subsystem_name(subsystem)}, its file type needs {wanted}")
