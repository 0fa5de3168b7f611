#!/usr/bin/env python3
"""Checks the FFS files and firmware images of a build against the PI
layouts, read back by our own reader:

    test_packaging.py <build dir> [<base image>]

Each FFS file: a DXE driver file with our GUID, its checksums and its state
for erase polarity 1, its size the end of its last section (no tail pad),
exactly a depex, the PE32 image identical to the .efi and its name. Each
firmware image: the base image's size, its main volume's header checksum,
the compressed section with the base's LZMA properties and dictionary, and
our files at the end of the DXE volume, with erased space behind them.
"""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import depex  # noqa: E402
import firmware_image  # noqa: E402
import modules  # noqa: E402
import pi  # noqa: E402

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


class FfsFileLayout(unittest.TestCase):
    def test_each_file(self):
        for name, module in FFS_FILES:
            with self.subTest(file=name):
                data = read(name)
                f = pi.FfsFile(data, 0)
                self.assertEqual(f.name, module.guid)
                self.assertEqual(f.kind, pi.FV_FILETYPE_DRIVER)
                self.assertEqual(f.size, len(data))
                self.assertEqual(f.state, 0xF8, "header valid, data valid, erase polarity 1")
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
    def test_each_image(self):
        with open(BASE, "rb") as f:
            base = f.read()
        base_main = firmware_image.CompressedMain(bytearray(base))
        for image_name, files in IMAGES.items():
            with self.subTest(image=image_name):
                image = bytearray(read(image_name))
                self.assertEqual(len(image), len(base))
                main = firmware_image.CompressedMain(image)
                self.assertTrue(main.volume.header_checksum_holds())
                self.assertEqual((main.properties, main.dictionary), (base_main.properties, base_main.dictionary))
                stream = image[main.section_at + main.data_offset:main.file.offset + main.file.size]
                self.assertEqual(struct.unpack_from("<Q", stream, 5)[0], len(main.buffer),
                                 "the LZMA header gives the real size")
                self.assertTrue(pi.header_checksum_holds(image, main.file))
                self.assertTrue(pi.file_checksum_holds(image, main.file))
                behind = image[main.file.offset + main.file.size:main.volume.offset + main.volume.length]
                self.assertEqual(set(behind), {0xFF})

                volume = main.dxe_volume()
                ours = volume.files()[-len(files):]
                for f, name in zip(ours, files):
                    start, end = f.offset, f.offset + f.size
                    self.assertEqual(bytes(main.buffer[start:end]), read(name))
                base_files = base_main.dxe_volume().files()
                self.assertEqual([(f.name, f.offset) for f in volume.files()[:len(base_files)]],
                                 [(f.name, f.offset) for f in base_files], "the volume's own files stay")
                volume.free_space()  # raises unless erased


if __name__ == "__main__":
    BUILD = sys.argv.pop(1)
    if len(sys.argv) > 1:
        BASE = sys.argv.pop(1)
    unittest.main()
