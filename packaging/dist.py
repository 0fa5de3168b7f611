#!/usr/bin/env python3
"""Writes the release folder an integrator takes (build/dist/): per driver
its .efi, its .ffs, its depex as the raw bytes of a DXE depex section
(.depex), its name as a file whose text is the name exactly (.ui) and a
binary-module INF that names them; a note on the FDF rule; and one
manifest.json that records what each file is and what the platform must
provide.

    python3 -m packaging.dist --build build --out build/dist --compiler clang++ --linker lld-link \\
        --base /usr/share/OVMF/OVMF_CODE_4M.fd EcPlatformDxe BootHealthDxe

Nothing in the folder depends on the time: the same build gives the same bytes.
"""
import hashlib
import json
import os
import subprocess

from . import checks, depex, lzma_section, modules, pe, pi
from .cli import InputError, Parser, read, run, write_whole

INF_VERSION = "0x0001001B"    # the INF format 1.27
VERSION_STRING = "1.0"
NOTE = "README.txt"
MANIFEST = "manifest.json"
SUFFIXES = (".efi", ".ffs", ".depex", ".ui", ".inf")

FDF_NOTE = """\
The drivers of this release, for a platform build that takes binary modules
========================================================================

Each folder holds one DXE driver: <name>.efi (PE32+ x64, subsystem 11),
<name>.depex (the raw DXE dependency expression, the bytes a DXE depex
section carries), <name>.ui (the name; the text becomes the user-interface
section as it is, with no newline), <name>.ffs (the FFS file as we build it,
State 0x07 as a standalone file carries it) and <name>.inf, the binary-module
description that names the first three.

FFS_ATTRIB_CHECKSUM is not in the INF: the platform's FDF rule for the
module sets it, with the CheckSum keyword of its FILE statement. A rule that
sets CheckSum and makes the sections in the order DXE depex, PE32, user
interface (and no version section) makes a file equal to <name>.ffs, once
the volume writer has written its state for the volume. For example:

  [Rule.Common.DXE_DRIVER.BINARY]
    FILE DRIVER = $(NAMED_GUID) CheckSum {
      DXE_DEPEX DXE_DEPEX Optional |.depex
      PE32      PE32               |.efi
      UI        STRING="$(MODULE_NAME)" Optional
    }

manifest.json says what each driver needs of the platform, the Setup
variable's contract, each file's size and SHA-256, and the tools used.
"""


def inf_text(module):
    return f"""\
## @file
#  {module.name}: a binary DXE driver module.
#
#  FFS_ATTRIB_CHECKSUM comes from the platform's FDF rule (CheckSum), not
#  from this file; see ../README.txt.
##

[Defines]
  INF_VERSION                    = {INF_VERSION}
  BASE_NAME                      = {module.name}
  FILE_GUID                      = {str(module.guid).upper()}
  MODULE_TYPE                    = DXE_DRIVER
  VERSION_STRING                 = {VERSION_STRING}

[Binaries.X64]
  PE32|{module.name}.efi|*
  DXE_DEPEX|{module.name}.depex|*
  UI|{module.name}.ui|*
"""


def sections_of(path, data):
    return pi.section_bodies(data, *checks.check_ffs_file(path, data).body)


def driver_files(build, module):
    """{suffix: bytes} of one driver, once its .ffs holds its .efi and depex."""
    efi = read(os.path.join(build, module.name + ".efi"))
    ffs_path = os.path.join(build, module.name + ".ffs")
    ffs = read(ffs_path)
    body = modules.depex_body(module)
    sections = sections_of(ffs_path, ffs)
    if sections.get(pi.SECTION_PE32) != efi:
        raise InputError(ffs_path, f"its PE32 section is not {module.name}.efi")
    if sections.get(pi.SECTION_DXE_DEPEX) != body:
        raise InputError(ffs_path, f"its depex is not {module.name}'s")
    return {".efi": efi, ".ffs": ffs, ".depex": body, ".ui": module.name.encode("ascii"),
            ".inf": inf_text(module).encode("ascii")}


def file_record(path, data):
    return {"path": path, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}


def first_line(command):
    try:
        out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        raise InputError(command[0], f"does not tell its version: {e}") from None
    return out.splitlines()[0].strip()


def debian_package(path):
    """'<package> <version>' of the Debian package that installed path, or None."""
    try:
        owner = subprocess.run(["dpkg-query", "-S", os.path.realpath(path)], capture_output=True, text=True)
        if owner.returncode != 0:
            return None
        package = owner.stdout.split(":")[0]
        version = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                                 capture_output=True, text=True, check=True).stdout
        return f"{package} {version}"
    except (OSError, subprocess.CalledProcessError):
        return None


def protocol_records(module, watched):
    return [{"name": p.name, "guid": str(p.guid).upper(), "use": p.use}
            for p in module.protocols if p.watched == watched]


def driver_record(module, files, records):
    body = files[".depex"]
    return {
        "name": module.name,
        "file_guid": str(module.guid).upper(),
        "file_type": f"0x{pi.FV_FILETYPE_DRIVER:02X} (EFI_FV_FILETYPE_DRIVER)",
        "module_type": "DXE_DRIVER",
        "pe_subsystem": pe.SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER,
        "depex": {"words": depex.in_words(body, modules.names()), "opcodes": depex.decode(body, modules.names()),
                  "bytes": body.hex(), "why": module.reason},
        "protocols_used": protocol_records(module, watched=False),
        "protocols_watched": protocol_records(module, watched=True),
        "files": records,
    }


def manifest(drivers, note, args):
    return {
        "drivers": drivers,
        "platform_must_provide": modules.PLATFORM_PROVIDES,
        "setup_variable": modules.SETUP_VARIABLE,
        "ffs_files": {
            "state": f"0x{pi.FILE_STATE_VALID:02X} (header construction, header valid, data valid), the standalone "
                     "form; a volume writer complements it for a volume of erase polarity 1",
            "attributes": f"0x{pi.FFS_ATTRIB_CHECKSUM:02X} (FFS_ATTRIB_CHECKSUM), from the FDF rule's CheckSum",
            "sections": "DXE depex, PE32 (the .efi unchanged), user interface (the name); no pad after the last",
        },
        "note": note,
        "toolchain": {"compiler": first_line([args.compiler, "--version"]),
                      "linker": first_line([args.linker, "--version"]),
                      "liblzma": lzma_section.liblzma_version()},
        "test_images": [{"base_image": os.path.basename(base), "package": debian_package(base),
                         "sha256": hashlib.sha256(read(base)).hexdigest()} for base in args.base],
    }


def main():
    parser = Parser(prog="dist", description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--linker", required=True)
    parser.add_argument("--base", action="append", default=[], help="a base image of the test images")
    parser.add_argument("drivers", nargs="+", choices=modules.RELEASED)
    args = parser.parse_args()
    outputs, drivers = {}, []
    for name in args.drivers:
        module = modules.MODULES[name]
        files = driver_files(args.build, module)
        records = {}
        for suffix, data in files.items():
            path = f"{name}/{name}{suffix}"
            outputs[path] = data
            records[suffix[1:]] = file_record(path, data)
        drivers.append(driver_record(module, files, records))
    outputs[NOTE] = FDF_NOTE.encode("ascii")
    document = manifest(drivers, file_record(NOTE, outputs[NOTE]), args)
    outputs[MANIFEST] = (json.dumps(document, indent=2) + "\n").encode("utf-8")
    for path, data in outputs.items():
        os.makedirs(os.path.join(args.out, os.path.dirname(path)), exist_ok=True)
        write_whole(os.path.join(args.out, path), data)
    return 0


if __name__ == "__main__":
    run(main)
