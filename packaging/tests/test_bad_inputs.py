#!/usr/bin/env python3
"""Every bad input our packaging tools must refuse, in one table: each case
gives the tool's arguments, the one line it must print, and the checks that
it exits non-zero and that no output appeared (or a previous one is left as
it was, with no temporary file beside it).

    python3 -m packaging.tests.test_bad_inputs <build dir> <base image>
"""
import concurrent.futures
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

from packaging import depex, firmware_image, modules, pi
from packaging.cli import InputError
from packaging.tests import fixtures

BUILD = None
BASE = "/usr/share/OVMF/OVMF_CODE_4M.fd"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PREVIOUS = b"a previous output, which a refusal leaves alone"
EC = modules.MODULES["EcPlatformDxe"]
DXE_VOLUME = "7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1"   # Debian's DXE volume, by its name
TCG2_CONFIG_DXE = "4D9CBEF0-15A0-4D0C-83DB-5213E710C23F"   # a firmware module in it
ELF = b"\x7fELF\x02\x01\x01" + bytes(57)
TEXT = b"This is a text file, not an FFS file at all.\n"


def build_file(name):
    with open(os.path.join(BUILD, name), "rb") as f:
        return f.read()


def image_inputs():
    """{file name: bytes} of the inputs the image tool cases use."""
    ffs, efi = build_file("EcPlatformDxe.ffs"), build_file("EcPlatformDxe.efi")
    pe_section = pi.read_sections(ffs, pi.FILE_HEADER_SIZE)[1]
    with open(BASE, "rb") as f:
        base = f.read()
    lzma_at = 0x90   # the main volume's LZMA section in Debian's image: its properties byte below
    main = pi.FfsFile(base, 0x78)
    props_at = lzma_at + struct.unpack_from("<H", base, lzma_at + 4 + 16)[0]
    small = fixtures.volume([fixtures.dxe_core_file()], 0x2000, name=pi.ZERO_GUID)
    no_core = fixtures.volume([fixtures.raw_file(pi.ZERO_GUID, pi.FV_FILETYPE_FREEFORM)], 0x2000)
    broken_inner = bytearray(fixtures.volume([fixtures.dxe_core_file()], 0x2000))
    broken_inner[50] ^= 1   # its header checksum
    outer_broken = fixtures.volume([fixtures.volume_image_file(pi.ZERO_GUID, broken_inner)], 0x4000)
    assert main.kind == pi.FV_FILETYPE_FIRMWARE_VOLUME_IMAGE
    return {
        "good.ffs": ffs,
        "EcPlatformDxe.efi": efi,
        "data-checksum.ffs": fixtures.with_byte(ffs, len(ffs) - 40, ffs[len(ffs) - 40] ^ 0x01),
        "header-checksum.ffs": fixtures.with_byte(ffs, 16, ffs[16] ^ 0x01),
        "on-flash.ffs": fixtures.with_byte(ffs, 23, 0xF8),
        "state-3.ffs": fixtures.with_byte(ffs, 23, 0x03),
        "truncated.ffs": ffs[:-100],
        "size-past-end.ffs": fixtures.with_size(ffs, len(ffs) + 0x100),
        "longer.ffs": ffs + b"\xff" * 8,
        "text.ffs": TEXT,
        "short.ffs": ffs[:10],
        "empty.ffs": b"",
        "volume-type.ffs": fixtures.with_checksums(fixtures.with_byte(ffs, 18, pi.FV_FILETYPE_FIRMWARE_VOLUME_IMAGE)),
        "section-past-end.ffs": fixtures.with_checksums(
            ffs[:pe_section[1]] + (pe_section[3] + 0x40).to_bytes(3, "little") + ffs[pe_section[1] + 3:]),
        "tail-pad.ffs": fixtures.with_size(ffs + b"\0\0", len(ffs) + 2),
        "application.ffs": fixtures.rebuilt(ffs, lambda b: {**b, 0x10: fixtures.pe_with(b[0x10], 92, "<H", 10)}),
        "pe32.ffs": fixtures.rebuilt(ffs, lambda b: {**b, 0x10: fixtures.pe_with(b[0x10], 24, "<H", 0x10B)}),
        "i386.ffs": fixtures.rebuilt(ffs, lambda b: {**b, 0x10: fixtures.pe_with(b[0x10], 4, "<H", 0x14C)}),
        "elf.ffs": fixtures.rebuilt(ffs, lambda b: {**b, 0x10: ELF}),
        "no-pe32.ffs": fixtures.rebuilt(ffs, lambda b: {k: v for k, v in b.items() if k != 0x10}),
        "lone-and.ffs": fixtures.rebuilt(ffs, lambda b: {**b, 0x13: bytes([depex.AND, depex.END])}),
        "two-pe32.ffs": fixtures.with_size(ffs + b"\0" * (-len(ffs) % 4) + pi.section(0x10, efi),
                                           pi.align(len(ffs), 4) + 4 + len(efi)),
        "firmware-guid.ffs": fixtures.with_checksums(pi.guid_bytes(TCG2_CONFIG_DXE) + ffs[16:]),
        "cut.fd": base[:-0x1000],
        "text.fd": TEXT * 100,
        "lzma-props.fd": fixtures.with_byte(base, props_at, 0xFF),
        "small.fd": b"\xff" * 0x18 + small,
        "no-core.fd": no_core,
        "broken-inner.fd": outer_broken,
        "plain.fd": fixtures.plain_image(),
        "aligned-4k.ffs": fixtures.with_checksums(fixtures.with_byte(ffs, 19, ffs[19] | 5 << 3)),
        "ffs-with-space.ffs": pi.ffs_file(EC.guid, pi.FV_FILETYPE_DRIVER, pi.section_stream(
            [pi.section(0x10, efi), pi.section(pi.SECTION_RAW, b"\0" * 0x2000)]), pi.FFS_ATTRIB_CHECKSUM),
    }


# (case, tool, arguments, the line it must print); {name} stands for that input's path.
IMAGE = "packaging.firmware_image"
FFS = "packaging.ffs"
CASES = [
    ("data checksum", IMAGE, "--base {base} --out {out} {data-checksum.ffs}",
     "{data-checksum.ffs}: data checksum does not hold"),
    ("header checksum", IMAGE, "--base {base} --out {out} {header-checksum.ffs}",
     "{header-checksum.ffs}: header checksum does not hold"),
    ("state in the on-flash form", IMAGE, "--base {base} --out {out} {on-flash.ffs}",
     "{on-flash.ffs}: state 0xF8 is the on-flash form for erase polarity 1; a standalone file carries 0x07"),
    ("another wrong state", IMAGE, "--base {base} --out {out} {state-3.ffs}",
     "{state-3.ffs}: state 0x03, not 0x07 (header construction, header valid, data valid)"),
    ("truncated body", IMAGE, "--base {base} --out {out} {truncated.ffs}",
     "{truncated.ffs}: size field 0x{size:X} runs past the file's end at 0x{size_cut:X}"),
    ("size field past the end", IMAGE, "--base {base} --out {out} {size-past-end.ffs}",
     "{size-past-end.ffs}: size field 0x{size_big:X} runs past the file's end at 0x{size:X}"),
    ("bytes past the size field's end", IMAGE, "--base {base} --out {out} {longer.ffs}",
     "{longer.ffs}: 0x8 bytes past the end its size field gives (0x{size:X})"),
    ("a text file", IMAGE, "--base {base} --out {out} {text.ffs}",
     "{text.ffs}: size field 0x{text_size:X} runs past the file's end at 0x{text_length:X}"),
    ("an .efi given as .ffs", IMAGE, "--base {base} --out {out} {EcPlatformDxe.efi}",
     "{EcPlatformDxe.efi}: a PE image, not an FFS file (ffs.py makes the FFS file of a driver)"),
    ("shorter than a header", IMAGE, "--base {base} --out {out} {short.ffs}",
     "{short.ffs}: 10 bytes, shorter than an FFS file header (24)"),
    ("empty file", IMAGE, "--base {base} --out {out} {empty.ffs}",
     "{empty.ffs}: 0 bytes, shorter than an FFS file header (24)"),
    ("file type without a PE32 rule", IMAGE, "--base {base} --out {out} {volume-type.ffs}",
     "{volume-type.ffs}: file type 0x0B, not a DXE driver (0x07) or an application (0x09)"),
    ("section past the file's end", IMAGE, "--base {base} --out {out} {section-past-end.ffs}",
     "{section-past-end.ffs}: section stream: section at 0x{pe_at:X} has size 0x{pe_size_big:X}, "
     "past its stream's end at 0x{body:X}"),
    ("padding after the last section", IMAGE, "--base {base} --out {out} {tail-pad.ffs}",
     "{tail-pad.ffs}: section stream: 2 bytes after the last section"),
    ("PE32 body an application", IMAGE, "--base {base} --out {out} {application.ffs}",
     "{application.ffs}: PE32 section: subsystem 10 (EFI application), its file type needs "
     "11 (EFI boot-service driver) or 12 (EFI runtime driver)"),
    ("PE32 body not PE32+", IMAGE, "--base {base} --out {out} {pe32.ffs}",
     "{pe32.ffs}: PE32 section: optional header magic 0x10B (PE32), not PE32+ (0x20B)"),
    ("PE32 body not x64", IMAGE, "--base {base} --out {out} {i386.ffs}",
     "{i386.ffs}: PE32 section: machine 0x014C, not x64 (0x8664)"),
    ("PE32 body an ELF", IMAGE, "--base {base} --out {out} {elf.ffs}",
     "{elf.ffs}: PE32 section: not a PE image (an ELF file)"),
    ("no PE32 section", IMAGE, "--base {base} --out {out} {no-pe32.ffs}",
     "{no-pe32.ffs}: no PE32 section"),
    ("two PE32 sections", IMAGE, "--base {base} --out {out} {two-pe32.ffs}",
     "{two-pe32.ffs}: section at 0x{second_pe:X}: a second PE32 section"),
    ("malformed depex in the file", IMAGE, "--base {base} --out {out} {lone-and.ffs}",
     "{lone-and.ffs}: depex: byte 0: AND takes two values, has 0"),
    ("our file twice", IMAGE, "--base {base} --out {out} {good.ffs} {good.ffs}",
     "{good.ffs}: file 6A7E9C52-0E43-4C1B-9F3D-2B8E51C704A1 is also {good.ffs}"),
    ("a firmware module's GUID", IMAGE, "--base {base} --out {out} {firmware-guid.ffs}",
     "{firmware-guid.ffs}: volume " + DXE_VOLUME + " already holds file " + TCG2_CONFIG_DXE +
     "; --replace puts this one in its place"),
    ("base cut short by 4 KiB", IMAGE, "--base {cut.fd} --out {out} {good.ffs}",
     "{cut.fd}: volume at 0x348000 is 0x34000 bytes, past the end at 0x37B000: the image is cut short"),
    ("base not a firmware image", IMAGE, "--base {text.fd} --out {out} {good.ffs}",
     "{text.fd}: holds no firmware volume"),
    ("base LZMA section that does not decompress", IMAGE, "--base {lzma-props.fd} --out {out} {good.ffs}",
     "{lzma-props.fd}: LZMA section at 0x90 does not decompress: Input format not supported by decoder"),
    ("base volume-image section without a volume", IMAGE, "--base {broken-inner.fd} --out {out} {good.ffs}",
     "{broken-inner.fd}: volume-image section at 0x{inner_section:X} holds no volume: header checksum does not hold"),
    ("base without a DXE core", IMAGE, "--base {no-core.fd} --out {out} {good.ffs}",
     "{no-core.fd}: no volume holding the DXE core (file type 0x05); name the target with --volume"),
    ("volume named that is not there", IMAGE,
     "--base {base} --volume 11111111-2222-3333-4444-555555555555 --out {out} {good.ffs}",
     "{base}: no volume named 11111111-2222-3333-4444-555555555555"),
    ("volume named by no GUID", IMAGE, "--base {base} --volume dxe --out {out} {good.ffs}",
     "--volume: 'dxe' is not a GUID"),
    ("no room in the volume", IMAGE, "--base {small.fd} --out {out} {ffs-with-space.ffs}",
     "{ffs-with-space.ffs}: no room in volume 00000000-0000-0000-0000-000000000000: "
     "0x{space_size:X} bytes from 0x{small_free_at:X}, 0x{small_free:X} free there"),
    ("4 KiB alignment in a volume that cannot move", IMAGE, "--base {plain.fd} --out {out} {aligned-4k.ffs}",
     "{aligned-4k.ffs}: asks for 0x1000 alignment; volume 00000000-0000-0000-0000-000000000007 lies at "
     "0x{plain_dxe:X}, not on 0x1000"),
    ("input that is not there", IMAGE, "--base {base} --out {out} {missing}",
     "{missing}: cannot be read: No such file or directory"),
    ("no base", IMAGE, "--out {out} {good.ffs}", "firmware_image: --base and --out (or --added) are needed, or --list"),
    ("empty image", FFS, "--module EcPlatformDxe --efi {empty/EcPlatformDxe.efi} --out {out}",
     "{empty/EcPlatformDxe.efi}: not a PE image (empty)"),
    ("ELF image", FFS, "--module EcPlatformDxe --efi {elf/EcPlatformDxe.efi} --out {out}",
     "{elf/EcPlatformDxe.efi}: not a PE image (an ELF file)"),
    ("application image", FFS, "--module EcPlatformDxe --efi {app/EcPlatformDxe.efi} --out {out}",
     "{app/EcPlatformDxe.efi}: subsystem 10 (EFI application), its file type needs 11 (EFI boot-service driver)"),
    ("PE32 image", FFS, "--module EcPlatformDxe --efi {pe32/EcPlatformDxe.efi} --out {out}",
     "{pe32/EcPlatformDxe.efi}: optional header magic 0x10B (PE32), not PE32+ (0x20B)"),
    ("the other driver's image", FFS, "--module EcPlatformDxe --efi {BootHealthDxe.efi} --out {out}",
     "{BootHealthDxe.efi}: the image of module EcPlatformDxe is EcPlatformDxe.efi"),
    ("unknown module", FFS, "--module NoSuchDxe --efi {EcPlatformDxe.efi} --out {out}",
     "ffs: argument --module: invalid choice: 'NoSuchDxe' (choose from 'BootHealthDxe', 'EcPlatformDxe', "
     "'StandInDxe')"),
]

# Expressions the depex encoder refuses, with the line it gives.
DEPEX_CASES = [
    ("END", "byte 0: END leaves 0 values, not one"),
    ("AND END", "byte 0: AND takes two values, has 0"),
    ("PUSH TimerArch AND END", "byte 17: AND takes two values, has 1"),
    ("NOT END", "byte 0: NOT takes one value, has 0"),
    ("PUSH TimerArch PUSH VariableArch END", "byte 34: END leaves 2 values, not one"),
    ("PUSH TimerArch SOR PUSH VariableArch AND END", "byte 17: SOR comes only first"),
    ("SOR END", "byte 1: END leaves 0 values, not one"),
    ("BEFORE EcPlatformDxe PUSH TimerArch END", "byte 0: BEFORE stands alone, as BEFORE <GUID> END"),
    ("PUSH TimerArch AFTER EcPlatformDxe END", "byte 17: AFTER stands alone, as AFTER <GUID> END"),
    ("PUSH TimerArch", "no END"),
    ("PUSH TimerArch END END", "byte 17: END is not the last byte (1 follow)"),
    ("TRUE END PUSH TimerArch", "byte 1: END is not the last byte (17 follow)"),
    ("PUSH Nonsense END", "'Nonsense' is neither a known name nor a GUID"),
    ("FOO END", "'FOO' is not an opcode"),
    ("PUSH", "PUSH names no protocol or file"),
    ("", "empty dependency expression"),
]
DEPEX_BYTE_CASES = [
    (bytes([0x0A, depex.END]), "byte 0: 0x0A is not a depex opcode"),
    (bytes([depex.PUSH]) + bytes(8), "byte 0: PUSH is cut short before its GUID's end"),
]
WELL_FORMED = ["TRUE END", "SOR PUSH TimerArch END", "BEFORE EcPlatformDxe END", "AFTER BootHealthDxe END",
               "PUSH TimerArch PUSH VariableArch AND NOT END", "PUSH TimerArch NOT PUSH VariableArch OR END"]


def fill(text, fields):
    """text with each {name} or {name:format} replaced by that field."""
    def field(match):
        name, _, style = match.group(1).partition(":")
        return format(fields[name], style)
    return re.sub(r"\{([^{}]+)\}", field, text)


class Refusals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="bad-inputs-")
        cls.paths = {"base": BASE, "missing": os.path.join(cls.work.name, "missing.ffs")}
        inputs = image_inputs()
        for name, data in inputs.items():
            cls.paths[name] = cls.write(name, data)
        efi = build_file("EcPlatformDxe.efi")
        for folder, data in [("empty", b""), ("elf", ELF),
                             ("app", build_file("HarnessApp.efi")), ("pe32", fixtures.pe_with(efi, 24, "<H", 0x10B))]:
            os.makedirs(os.path.join(cls.work.name, folder))
            cls.paths[f"{folder}/EcPlatformDxe.efi"] = cls.write(f"{folder}/EcPlatformDxe.efi", data)
        cls.paths["BootHealthDxe.efi"] = cls.write("BootHealthDxe.efi", build_file("BootHealthDxe.efi"))
        cls.figures = cls.measured(inputs)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    @classmethod
    def write(cls, name, data):
        path = os.path.join(cls.work.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    @staticmethod
    def measured(inputs):
        """The sizes and offsets the expected lines name, from the inputs themselves."""
        ffs = inputs["good.ffs"]
        _, pe_at, _, pe_size = pi.read_sections(ffs, pi.FILE_HEADER_SIZE)[1]
        outer = pi.Volume(bytearray(inputs["broken-inner.fd"]), 0)
        holder = [f for f in outer.files() if f.kind == pi.FV_FILETYPE_FIRMWARE_VOLUME_IMAGE][0]
        space = inputs["ffs-with-space.ffs"]
        small = pi.Volume(bytearray(inputs["small.fd"]), 0x18)
        free_at = small.free_space_start()
        plain_dxe = firmware_image.dxe_volume("plain", inputs["plain.fd"]).offset
        inner_section = next(at for kind, at, _, _ in pi.read_sections(outer.data, *holder.body)
                             if kind == pi.SECTION_FIRMWARE_VOLUME_IMAGE)
        return {"size": len(ffs), "size_cut": len(ffs) - 100, "size_big": len(ffs) + 0x100,
                "text_size": int.from_bytes(TEXT[20:23], "little"), "pe_at": pe_at, "pe_size_big": pe_size + 0x40,
                "body": len(ffs), "second_pe": pi.align(len(ffs), 4), "inner_section": inner_section,
                "space_size": len(space), "text_length": len(TEXT), "small_free_at": small.relative(free_at),
                "small_free": small.end - free_at, "plain_dxe": plain_dxe}

    def run_case(self, case, previous):
        name, tool, arguments, line = case
        out = os.path.join(self.work.name, "out", name.replace(" ", "-").replace("'", ""))
        os.makedirs(os.path.dirname(out), exist_ok=True)
        if previous:
            with open(out, "wb") as f:
                f.write(PREVIOUS)
        elif os.path.exists(out):
            os.unlink(out)
        fields = {**self.paths, **self.figures, "out": out}
        command = [sys.executable, "-m", tool] + [fill(word, fields) for word in arguments.split()]
        run = subprocess.run(command, capture_output=True, text=True, cwd=ROOT,
                             env={**os.environ, "PYTHONPATH": ROOT})
        listing = sorted(os.listdir(os.path.dirname(out)))
        return run, fill(line, fields), out, listing

    def test_each_bad_input_is_refused_in_one_line_with_nothing_written(self):
        # Every case twice: with no output there, then with a previous output of the same name.
        for previous in (False, True):
            with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
                results = list(pool.map(lambda c: self.run_case(c, previous), CASES))
            for case, (run, line, out, listing) in zip(CASES, results):
                with self.subTest(case=case[0], previous_output=previous):
                    self.assertEqual(run.stderr, line + "\n")
                    self.assertEqual(run.returncode, 1)
                    self.assertEqual(run.stdout, "")
                    self.assertFalse([n for n in listing if n.startswith(".")], "a temporary file was left")
                    if previous:
                        with open(out, "rb") as f:
                            self.assertEqual(f.read(), PREVIOUS, "the previous output was changed")
                    else:
                        self.assertFalse(os.path.exists(out), "an output appeared")

    def test_a_good_input_passes_the_same_way(self):
        # The cases' own good inputs make an output: the refusals come from the faults, not the set-up.
        for tool, arguments in [(IMAGE, "--base {small.fd} --out {out} {good.ffs}"),
                                (FFS, "--module EcPlatformDxe --efi {EcPlatformDxe.efi} --out {out}")]:
            with self.subTest(tool=tool):
                run, _, out, _ = self.run_case(("good " + tool, tool, arguments, ""), previous=True)
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                with open(out, "rb") as f:
                    self.assertNotEqual(f.read(), PREVIOUS)


class DependencyExpressionGrammar(unittest.TestCase):
    def test_malformed_expressions_are_refused(self):
        for text, problem in DEPEX_CASES:
            with self.subTest(depex=text):
                with self.assertRaises(InputError) as refused:
                    depex.encode(text, modules.names())
                self.assertEqual(str(refused.exception), f"depex {text!r}: {problem}")
        for body, problem in DEPEX_BYTE_CASES:
            with self.subTest(body=body.hex()):
                with self.assertRaises(InputError) as refused:
                    depex.check("x.ffs: depex", body)
                self.assertEqual(str(refused.exception), f"x.ffs: depex: {problem}")

    def test_well_formed_expressions_pass(self):
        for text in WELL_FORMED:
            with self.subTest(depex=text):
                self.assertEqual(depex.decode(depex.encode(text, modules.names()), modules.names()), text)


if __name__ == "__main__":
    BUILD = sys.argv.pop(1)
    if len(sys.argv) > 1:
        BASE = sys.argv.pop(1)
    unittest.main()
