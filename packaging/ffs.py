#!/usr/bin/env python3
"""Writes the FFS file of one of our drivers: a DXE driver file with its
dependency expression, the PE32 image unchanged and its name, in the
standalone form (State 0x07) that volume writers take.

    python3 -m packaging.ffs --module EcPlatformDxe --efi build/EcPlatformDxe.efi --out build/EcPlatformDxe.ffs
    python3 -m packaging.ffs --module EcPlatformDxe --variant acpi-late --efi ... --out ...

The image must be the module's own (<module>.efi), a PE32+ x64 boot-service
driver. The same inputs give the same bytes: nothing in the file depends on
the time or the machine.
"""
import os

from . import modules, pe, pi
from .cli import InputError, Parser, read, run, write_whole

VARIANTS = {"acpi-late": modules.ACPI_LATE_VARIANT}


def driver_file(module, pe32):
    sections = [
        pi.section(pi.SECTION_DXE_DEPEX, modules.depex_body(module)),
        pi.section(pi.SECTION_PE32, pe32),
        pi.user_interface_section(module.name),
    ]
    return pi.ffs_file(module.guid, pi.FV_FILETYPE_DRIVER, pi.section_stream(sections),
                       attributes=pi.FFS_ATTRIB_CHECKSUM)


def checked_image(module, path):
    """The .efi bytes, once they are the module's own boot-service driver image."""
    if os.path.basename(path) != module.name + ".efi":
        raise InputError(path, f"the image of module {module.name} is {module.name}.efi")
    data = read(path)
    pe.check_image(path, data, {pe.SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER})
    return data


def main():
    parser = Parser(prog="ffs", description=__doc__.splitlines()[0])
    parser.add_argument("--module", required=True, choices=sorted(modules.MODULES))
    parser.add_argument("--variant", choices=sorted(VARIANTS))
    parser.add_argument("--efi", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    module = VARIANTS[args.variant] if args.variant else modules.MODULES[args.module]
    if module.name != args.module:
        parser.error(f"variant {args.variant} is of {module.name}")
    write_whole(args.out, driver_file(module, checked_image(module, args.efi)))
    return 0


if __name__ == "__main__":
    run(main)
