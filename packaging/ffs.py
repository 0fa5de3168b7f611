#!/usr/bin/env python3
"""Writes the FFS file of one of our drivers: a DXE driver file with its
dependency expression, the PE32 image unchanged and its name.

    ffs.py --module EcPlatformDxe --efi build/EcPlatformDxe.efi --out build/EcPlatformDxe.ffs
    ffs.py --module EcPlatformDxe --variant acpi-late --efi ... --out ...

The same inputs give the same bytes: nothing in the file depends on the
time or the machine.
"""
import argparse
import sys

import modules
import pi

VARIANTS = {"acpi-late": modules.ACPI_LATE_VARIANT}


def driver_file(module, pe32):
    sections = [
        pi.section(pi.SECTION_DXE_DEPEX, modules.depex_body(module)),
        pi.section(pi.SECTION_PE32, pe32),
        pi.user_interface_section(module.name),
    ]
    return pi.ffs_file(module.guid, pi.FV_FILETYPE_DRIVER, pi.section_stream(sections),
                       attributes=pi.FFS_ATTRIB_CHECKSUM)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--module", required=True, choices=sorted(modules.MODULES))
    parser.add_argument("--variant", choices=sorted(VARIANTS))
    parser.add_argument("--efi", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    module = VARIANTS[args.variant] if args.variant else modules.MODULES[args.module]
    if module.name != args.module:
        parser.error(f"variant {args.variant} is of {module.name}")
    with open(args.efi, "rb") as f:
        pe32 = f.read()
    with open(args.out, "wb") as f:
        f.write(driver_file(module, pe32))
    return 0


if __name__ == "__main__":
    sys.exit(main())
