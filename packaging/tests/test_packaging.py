#!/usr/bin/env python3
"""Checks the FFS files and firmware images of a build against the PI
layouts:

    python3 -m packaging.tests.test_packaging <build dir> [<base image>]

Each FFS file: a DXE driver file with our GUID, its checksums, State 0x07
as a standalone file carries it, its size the end of its last section (no
tail pad), a depex, the PE32 image identical to the .efi and its name. Each
firmware image: the base image's size, the compressed section with the
base's LZMA properties, dictionary and end-marker convention, and our files
at the end of the DXE volume with their state for the volume's polarity,
the volume's own files where they were, erased space behind.
"""
import os
import struct
import sys
import unittest

from packaging import checks, depex, firmware_image, modules, pi, volumes
from packaging.tests import fixtures

BUILD = None
BASE = "/usr/share/OVMF/OVMF_CODE_4M.fd"
FFS_FILES = [  # file, the module it holds
    ("EcPlatformDxe.ffs", modules.MODULES["EcPlatformDxe"]),
    ("BootHealthDxe.ffs", modules.MODULES["BootHealthDxe"]),
    ("StandInDxe.ffs", modules.MODULES["StandInDxe"]),
    ("EcPlatformDxe.acpi-late.ffs", modules.ACPI_LATE_VARIANT),
]
IMAGES = {  # image: the files it adds, in order
    "OvmfDispatch.fd": ["StandInDxe.ffs", "EcPlatformDxe.ffs", "BootHealthDxe.ffs"],
    "OvmfDispatchAcpiLate.fd": ["StandInDxe.ffs", "EcPlatformDxe.acpi-late.ffs", "BootHealthDxe.ffs"],
}


def read(name):
    with open(os.path.join(BUILD, name), "rb") as f:
        return f.read()


def outer_lzma(image):
    """(Stream, raw stream bytes) of the LZMA section that holds the DXE volume."""
    _, found = volumes.walk("image", bytearray(image))
    slot = volumes.target_volume("image", found).region.parent
    return slot.stream, fixtures.lzma_raw(slot)


class FfsFileLayout(unittest.TestCase):
    def test_each_file_is_a_standalone_dxe_driver_file(self):
        # Our files as the standard tools write a file on its own.
        for name, module in FFS_FILES:
            with self.subTest(file=name):
                data = read(name)
                f = checks.check_ffs_file(name, data)
                self.assertEqual(f.name, module.guid)
                self.assertEqual(f.kind, pi.FV_FILETYPE_DRIVER)
                self.assertEqual(f.size, len(data))
                self.assertEqual(data[23], 0x07, "header construction, header valid, data valid")
                self.assertEqual(f.attributes, pi.FFS_ATTRIB_CHECKSUM)
                header = bytearray(data[:pi.FILE_HEADER_SIZE])
                header[17] = header[23] = 0
                self.assertEqual(sum(header) & 0xFF, 0, "header checksum")
                self.assertEqual((sum(data[pi.FILE_HEADER_SIZE:]) + f.file_checksum) & 0xFF, 0, "data checksum")

                sections = pi.read_sections(data, pi.FILE_HEADER_SIZE, len(data))
                self.assertEqual([s[0] for s in sections],
                                 [pi.SECTION_DXE_DEPEX, pi.SECTION_PE32, pi.SECTION_USER_INTERFACE])
                kind, at, size_of_header, size = sections[-1]
                self.assertEqual(at + size, len(data), "the file ends where its last section ends")
                bodies = [data[a + h:a + s] for _, a, h, s in sections]
                self.assertEqual(bodies[0], depex.encode(module.depex, modules.names()))
                self.assertEqual(bodies[1], read(module.name + ".efi"))
                self.assertEqual(bodies[2], (module.name + "\0").encode("utf-16-le"))

    def test_a_tail_pad_is_never_written(self):
        # A last section of 26 bytes: the stream ends at 2 mod 4.
        stream = pi.section_stream([pi.section(pi.SECTION_RAW, b"\1" * 3), pi.section(pi.SECTION_RAW, b"\2" * 22)])
        self.assertEqual(len(stream), 8 + 26)
        self.assertEqual(stream[7], 0, "the pad between the sections")


class DependencyExpressions(unittest.TestCase):
    def test_round_trip_in_words(self):
        cases = [
            ("PUSH VariableArch END", "VariableArch"),
            ("PUSH TimerArch END", "TimerArch"),
            ("TRUE END", "true"),
            ("PUSH VariableArch PUSH AcpiSupport AND END", "VariableArch and AcpiSupport"),
            ("PUSH TimerArch PUSH VariableArch OR NOT END", "not (TimerArch or VariableArch)"),
            ("BEFORE EcPlatformDxe END", "before EcPlatformDxe"),
        ]
        for text, words in cases:
            with self.subTest(depex=text):
                body = depex.encode(text, modules.names())
                self.assertEqual(depex.decode(body, modules.names()), text)
                self.assertEqual(depex.in_words(body, modules.names()), words)

    def test_push_writes_the_guid_in_its_standard_layout(self):
        body = depex.encode("PUSH TimerArch END")
        self.assertEqual(body.hex(), "02" + "b3cc ba26 426f d411 bce7 0080c73c8881".replace(" ", "") + "08")


class FirmwareImages(unittest.TestCase):
    def test_each_image_holds_our_files_as_its_volume_writer_places_them(self):
        # The images of the build, against the base they were made from.
        with open(BASE, "rb") as f:
            base = f.read()
        base_stream, _ = outer_lzma(base)
        base_files = firmware_image.dxe_volume("base", base).volume().files()
        for image_name, names in IMAGES.items():
            with self.subTest(image=image_name):
                image = read(image_name)
                self.assertEqual(len(image), len(base))
                stream, raw = outer_lzma(image)
                self.assertEqual((stream.properties, stream.dictionary),
                                 (base_stream.properties, base_stream.dictionary))
                self.assertEqual(fixtures.lzma_has_end_marker(raw), base_stream.end_marker)
                node = firmware_image.dxe_volume(image_name, image)
                self.assertEqual(struct.unpack_from("<Q", raw, 5)[0], len(node.region.data),
                                 "the LZMA header gives the real size")
                holder = pi.FfsFile(node.region.parent.region.data, node.region.parent.owner[1])
                self.assertTrue(pi.header_checksum_holds(image, holder))
                self.assertTrue(pi.file_checksum_holds(image, holder))
                main = node.region.parent.owner[0].volume()
                self.assertEqual(set(image[pi.align(holder.end - main.offset, 8) + main.offset:main.end]), {0xFF})

                volume = node.volume()
                files = volume.files()
                for f, name in zip(files[-len(names):], names):
                    placed = bytearray(volume.data[f.offset:f.end])
                    self.assertEqual(placed[23], 0xF8, "State 0x07 complemented for erase polarity 1")
                    placed[23] = 0x07
                    self.assertEqual(bytes(placed), read(name))
                self.assertEqual([(f.name, f.offset) for f in files[:len(base_files)]],
                                 [(f.name, f.offset) for f in base_files], "the volume's own files stay")
                self.assertEqual(set(volume.data[volume.free_space_start():volume.end]), {0xFF})


if __name__ == "__main__":
    BUILD = sys.argv.pop(1)
    if len(sys.argv) > 1:
        BASE = sys.argv.pop(1)
    unittest.main()
