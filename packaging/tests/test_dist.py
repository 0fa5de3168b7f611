#!/usr/bin/env python3
"""The release folder (build/dist/) read as an integrator reads it: each
INF's [Defines] and [Binaries.X64] against the files it names and the FFS
file they make under the FDF rule of README.txt (assembled here the way a
platform build's section and file tools do), and manifest.json against the
files it describes, the drivers' own sources and the machine's tools.

    python3 -m packaging.tests.test_dist <build dir>
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import unittest
import uuid

BUILD = None
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DRIVERS = ["EcPlatformDxe", "BootHealthDxe"]
SECTION_ORDER = ["DXE_DEPEX", "PE32", "UI"]         # the order of the rule in README.txt
SECTION_TYPES = {"DXE_DEPEX": 0x13, "PE32": 0x10, "UI": 0x15}
EFI_FV_FILETYPE_DRIVER = 0x07
FFS_ATTRIB_CHECKSUM = 0x40   # what the rule's CheckSum sets


def dist(*parts):
    return os.path.join(BUILD, "dist", *parts)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def inf_sections(text):
    """{section name: [lines]} of an INF, comments and blank lines dropped."""
    out, current = {}, None
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("[") and line.endswith("]"):
            current = out.setdefault(line[1:-1].strip(), [])
        else:
            current.append(line)
    return out


def defines(lines):
    return {k.strip(): v.strip() for k, v in (line.split("=", 1) for line in lines)}


def rule_build(name_guid, binaries):
    """The FFS file a platform build makes from the binaries under the rule
    `FILE DRIVER = $(NAMED_GUID) CheckSum { DXE_DEPEX, PE32, UI }`, written
    from the PI layouts: each section a 3-byte size and its type, each on 4
    bytes, the UI text as UCS-2 with its NUL, checksums, State 0x07."""
    stream = b""
    for kind in SECTION_ORDER:
        body = binaries[kind] if kind != "UI" else binaries[kind].decode("ascii").encode("utf-16-le") + b"\0\0"
        stream += b"\0" * (-len(stream) % 4)
        stream += (4 + len(body)).to_bytes(3, "little") + bytes([SECTION_TYPES[kind]]) + body
    header = bytearray(uuid.UUID(name_guid).bytes_le + bytes([0, 0, EFI_FV_FILETYPE_DRIVER, FFS_ATTRIB_CHECKSUM]) +
                       (24 + len(stream)).to_bytes(3, "little") + b"\0")
    header[16] = -sum(header) & 0xFF
    header[17] = -sum(stream) & 0xFF
    header[23] = 0x07
    return bytes(header) + stream


def c_guid(source, name):
    """A GUID constant of our C++ declarations, as 8-4-4-4-12 text."""
    match = re.search(name + r"\s*=\s*\{\s*0x(\w+),\s*0x(\w+),\s*0x(\w+),\s*\{([^}]*)\}", source)
    tail = [int(b, 16) for b in match.group(4).replace("0x", "").split(",")]
    return f"{match.group(1)}-{match.group(2)}-{match.group(3)}-{bytes(tail[:2]).hex()}-{bytes(tail[2:]).hex()}".upper()


def source(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


class ReleaseFolder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(dist("manifest.json"), encoding="utf-8") as f:
            cls.manifest = json.load(f)
        cls.drivers = {d["name"]: d for d in cls.manifest["drivers"]}

    def test_each_inf_names_the_files_that_make_our_ffs_file(self):
        # An integrator's build of the INF under the documented rule gives our FFS file, byte for byte.
        for name in DRIVERS:
            with self.subTest(driver=name):
                with open(dist(name, name + ".inf"), encoding="ascii") as f:
                    inf = inf_sections(f.read())
                fields = defines(inf["Defines"])
                self.assertEqual(fields["BASE_NAME"], name)
                self.assertEqual(fields["MODULE_TYPE"], "DXE_DRIVER")
                self.assertRegex(fields["INF_VERSION"], r"^0x[0-9A-F]{8}$")
                self.assertIn("VERSION_STRING", fields)
                entries = [line.split("|") for line in inf["Binaries.X64"]]
                self.assertEqual(sorted(e[0] for e in entries), sorted(SECTION_ORDER))
                self.assertEqual({e[2] for e in entries}, {"*"}, "for every build target")
                binaries = {e[0]: read(dist(name, e[1])) for e in entries}
                self.assertEqual(binaries["UI"], name.encode("ascii"), "the name exactly, no newline")
                ffs = read(dist(name, name + ".ffs"))
                self.assertEqual(str(uuid.UUID(bytes_le=ffs[:16])).upper(), fields["FILE_GUID"])
                self.assertEqual(rule_build(fields["FILE_GUID"], binaries), ffs)
                self.assertEqual(read(dist(name, name + ".efi")), read(os.path.join(BUILD, name + ".efi")))
                self.assertEqual(ffs, read(os.path.join(BUILD, name + ".ffs")))

    def test_manifest_records_every_file_with_its_size_and_hash(self):
        # Each file in dist/ but the manifest, once, as it is.
        records = [r for d in self.manifest["drivers"] for r in d["files"].values()] + [self.manifest["note"]]
        on_disk = sorted(os.path.relpath(os.path.join(d, f), dist()) for d, _, files in os.walk(dist())
                         for f in files if f != "manifest.json")
        self.assertEqual(sorted(r["path"] for r in records), on_disk)
        for record in records:
            with self.subTest(file=record["path"]):
                data = read(dist(record["path"]))
                self.assertEqual((record["size"], record["sha256"]), (len(data), hashlib.sha256(data).hexdigest()))

    def test_manifest_gives_each_driver_as_its_files_and_sources_have_it(self):
        # GUIDs and depex against the files; protocol GUIDs against our declarations; the depex words.
        declared = {}
        for header in os.listdir(os.path.join(ROOT, "platform", "protocols")):
            text = source(os.path.join("platform", "protocols", header))
            for constant in re.findall(r"EFI_GUID (\w+) = \{", text):
                declared[c_guid(text, constant)] = constant
        words = {"EcPlatformDxe": "VariableArch", "BootHealthDxe": "TimerArch"}
        for name in DRIVERS:
            with self.subTest(driver=name):
                record = self.drivers[name]
                ffs = read(dist(name, name + ".ffs"))
                self.assertEqual(record["file_guid"], str(uuid.UUID(bytes_le=ffs[:16])).upper())
                self.assertEqual(bytes.fromhex(record["depex"]["bytes"]), read(dist(name, name + ".depex")))
                self.assertEqual(record["depex"]["words"], words[name])
                protocols = record["protocols_used"] + record["protocols_watched"]
                self.assertTrue(protocols)
                for protocol in protocols:
                    self.assertIn(protocol["guid"], declared, protocol["name"])
        watched = {name: {p["name"] for p in self.drivers[name]["protocols_watched"]} for name in DRIVERS}
        self.assertEqual(watched, {"EcPlatformDxe": {"EFI_ACPI_SUPPORT_PROTOCOL", "EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL"},
                                   "BootHealthDxe": {"BootCheckPauseSignal", "BootCheckResumeSignal"}})

    def test_manifest_gives_the_setup_contract_of_the_driver_source(self):
        # Name, vendor GUID, the read's size and the two bytes, as the driver reads them.
        text = source("ec_platform/SetupAndControllerFlags.cpp")
        setup = self.manifest["setup_variable"]
        self.assertEqual(setup["name"], re.search(r'SetupVariableName\[\] = u"(\w+)"', text).group(1))
        self.assertEqual(setup["vendor_guid"], c_guid(text, "SetupVariableGuid"))
        self.assertEqual(setup["read_size"], int(re.search(r"SetupVariableSize = (\d+)", text).group(1)))
        offsets = [re.search(rf"SetupOption{o}Offset = (\d+)", text).group(1) for o in "AB"]
        self.assertEqual(sorted(setup["bytes"]), offsets)

    def test_manifest_gives_the_tools_and_base_images_of_this_machine(self):
        # Versions as the tools say them; each base image's package and hash.
        cache = read(os.path.join(BUILD, "CMakeCache.txt")).decode()
        compiler = re.search(r"^EFI_CLANGXX:FILEPATH=(.*)$", cache, re.M).group(1)
        version = subprocess.run([compiler, "--version"], capture_output=True, text=True).stdout.splitlines()[0]
        self.assertEqual(self.manifest["toolchain"]["compiler"], version.strip())
        self.assertRegex(self.manifest["toolchain"]["linker"], r"LLD \d+\.")
        self.assertRegex(self.manifest["toolchain"]["liblzma"], r"^\d+\.\d+\.\d+")
        bases = [re.search(rf"^{key}:FILEPATH=(.*)$", cache, re.M).group(1)
                 for key in ("OVMF_BASE_IMAGE", "OVMF_SMM_BASE_IMAGE")]
        images = self.manifest["test_images"]
        self.assertEqual([i["base_image"] for i in images], [os.path.basename(b) for b in bases if os.path.exists(b)])
        for image, base in zip(images, bases):
            self.assertEqual(image["sha256"], hashlib.sha256(read(base)).hexdigest())
            package = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Version}", "ovmf"],
                                     capture_output=True, text=True).stdout
            self.assertEqual(image["package"], package)


if __name__ == "__main__":
    BUILD = sys.argv.pop(1)
    unittest.main()
