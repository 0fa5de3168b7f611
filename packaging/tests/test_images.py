#!/usr/bin/env python3
"""The image tool on any PI firmware image: Debian's OVMF code images (2 MiB
and 4 MiB, plain and secure-boot builds) and images this test makes
(uncompressed, a volume at an odd offset, volumes nested in LZMA sections
two deep). The DXE volume is found by walking; files land on their
alignment from the volume's start, with pad files; the LZMA streams keep
the base's properties and end-marker convention; the extended header's
used size stays true; UEFIExtract reads every result.

    python3 -m packaging.tests.test_images <build dir>
"""
import concurrent.futures
import glob
import os
import struct
import sys
import unittest
import uuid

from packaging import checks, depex, firmware_image, modules, pi, volumes
from packaging.tests import check_uefiextract, fixtures

BUILD = None
OURS = ["StandInDxe", "EcPlatformDxe", "BootHealthDxe"]
DEBIAN_DXE_VOLUME = uuid.UUID("7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1")
FOUR_KIB = 5 << 3   # the data-alignment attribute for 4 KiB
SIXTEEN = 1 << 3    # the data-alignment attribute for 16 bytes


def debian_images():
    return sorted(p for p in glob.glob("/usr/share/OVMF/OVMF_CODE*.fd") if not os.path.islink(p))


def ffs(name):
    with open(os.path.join(BUILD, name + ".ffs"), "rb") as f:
        return f.read()


def aligned(data, attribute=FOUR_KIB):
    """data asking for the data alignment of attribute (4 KiB)."""
    return fixtures.with_checksums(fixtures.with_byte(data, 19, data[19] | attribute))


def placed(node, name):
    """Our file of that name as the volume holds it, in its standalone form again."""
    volume = node.volume()
    guid = modules.MODULES[name].guid
    files = [f for f in volume.files() if f.name == guid]
    if len(files) != 1:
        raise AssertionError(f"{len(files)} files of {name} in the volume")
    data = bytearray(volume.data[files[0].offset:files[0].end])
    state, data[23] = data[23], pi.FILE_STATE_VALID
    return files[0], state, bytes(data)


def lzma_streams(image):
    """Every LZMA section's Stream and raw bytes, at every depth, outermost first."""
    _, found = volumes.walk("image", bytearray(image))
    regions = []
    for node in found:
        region = node.region
        while region.parent is not None and region not in regions:
            regions.append(region)
            region = region.parent.region
    return [(region.parent.stream, fixtures.lzma_raw(region.parent)) for region in reversed(regions)]


def build_debian(path):
    with open(path, "rb") as f:
        base = f.read()
    files = [(name, ffs(name)) for name in OURS]
    return path, base, firmware_image.build(path, base, files)


class DebianImages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with concurrent.futures.ProcessPoolExecutor(max_workers=4) as pool:
            cls.built = list(pool.map(build_debian, debian_images()))

    def test_the_four_code_images_are_there(self):
        # 2 MiB and 4 MiB, plain and secure boot: the test covers what the package ships.
        names = {os.path.basename(p) for p, _, _ in self.built}
        self.assertTrue({"OVMF_CODE.fd", "OVMF_CODE.secboot.fd", "OVMF_CODE_4M.fd",
                         "OVMF_CODE_4M.secboot.fd"} <= names, names)

    def test_our_files_land_in_the_volume_of_the_dxe_core(self):
        # Each image: same size, the DXE volume found by its core, our files at its end, its own files in place.
        for path, base, image in self.built:
            with self.subTest(image=os.path.basename(path)):
                self.assertEqual(len(image), len(base))
                node = firmware_image.dxe_volume(path, image)
                self.assertEqual(node.volume().name, DEBIAN_DXE_VOLUME)
                for name in OURS:
                    f, state, data = placed(node, name)
                    self.assertEqual(state, 0xF8, "State 0x07 complemented for erase polarity 1")
                    self.assertEqual(data, ffs(name))
                before = firmware_image.dxe_volume(path, base).volume().files()
                self.assertEqual([(f.name, f.offset, f.size) for f in node.volume().files()[:len(before)]],
                                 [(f.name, f.offset, f.size) for f in before])

    def test_the_lzma_stream_keeps_the_base_conventions(self):
        # Properties, dictionary, the header's size and no end marker when the base has none.
        for path, base, image in self.built:
            with self.subTest(image=os.path.basename(path)):
                (old, old_raw), = lzma_streams(base)
                (new, new_raw), = lzma_streams(image)
                self.assertFalse(fixtures.lzma_has_end_marker(old_raw), "Debian's streams end without a marker")
                self.assertFalse(fixtures.lzma_has_end_marker(new_raw))
                self.assertEqual((new.properties, new.dictionary, new.size_known),
                                 (old.properties, old.dictionary, old.size_known))

    def test_uefiextract_reads_each_result(self):
        # Another parser than ours: no message, our files as DXE drivers with their sections.
        for path, _, image in self.built:
            with self.subTest(image=os.path.basename(path)):
                self.assertEqual(check_uefiextract_failures(image, OURS), [])

    def test_debian_files_keep_the_conventions_we_follow(self):
        # What the standard tools wrote: data aligned from the volume's start, depex our grammar accepts.
        aligned = expressions = 0
        for path, base, _ in self.built:
            _, found = volumes.walk(path, bytearray(base))
            for node in found:
                volume = node.volume()
                for f in volume.files():
                    alignment = pi.data_alignment(f.attributes)
                    if alignment > 1:
                        aligned += 1
                        self.assertEqual((volume.relative(f.offset) + f.header_size) % alignment, 0)
                    if f.kind in pi.SECTIONED_FILE_TYPES:
                        for kind, at, header, size in pi.read_sections(volume.data, *f.body):
                            if kind == pi.SECTION_DXE_DEPEX:
                                depex.check(f"{path}: {f.name}", bytes(volume.data[at + header:at + size]))
                                expressions += 1
        self.assertGreater(aligned, 0)
        self.assertGreater(expressions, 0)

    def test_a_file_asking_for_4_kib_is_aligned_from_the_volume_start(self):
        # The DXE volume lay at 0xE0090 of its buffer, on 16 bytes: a raw section moves it onto 4 KiB.
        path, base = next((p, b) for p, b, _ in self.built if p.endswith("OVMF_CODE_4M.fd"))
        files = [("StandInDxe", ffs("StandInDxe")), ("EcPlatformDxe", aligned(ffs("EcPlatformDxe")))]
        image = firmware_image.build(path, base, files)
        self.assertEqual(firmware_image.dxe_volume(path, base).offset % 0x1000, 0x90)
        node = firmware_image.dxe_volume(path, image)
        assert_aligned_with_a_pad(self, node, "EcPlatformDxe", 0x1000)
        self.assertEqual(node.offset % 0x1000, 0, "the volume starts on its new alignment in its buffer")
        self.assertEqual(check_uefiextract_failures(image, OURS[:2]), [])


def assert_aligned_with_a_pad(test, node, name, alignment):
    """The file's data on alignment from its volume's start: right after the
    file before it when it lands there, else after a pad file put in from
    there; the volume's alignment attribute at least as much."""
    volume = node.volume()
    files = volume.files()
    at = next(i for i, g in enumerate(files) if g.name == modules.MODULES[name].guid)
    offset = volume.relative(files[at].offset)
    test.assertEqual((offset + pi.FILE_HEADER_SIZE) % alignment, 0)
    previous = files[at - 1]
    if previous.kind == pi.FV_FILETYPE_FFS_PAD:
        natural = pi.align(volume.relative(files[at - 2].end), pi.FILE_ALIGNMENT)
        test.assertNotEqual((natural + pi.FILE_HEADER_SIZE) % alignment, 0, "a pad file where none was needed")
        test.assertEqual(volume.relative(previous.offset), natural)
        test.assertEqual(volume.relative(previous.end), offset)
    else:
        natural = pi.align(volume.relative(previous.end), pi.FILE_ALIGNMENT)
        test.assertEqual(natural, offset)
    test.assertLess(offset - natural, alignment + pi.FILE_HEADER_SIZE, "the first place that fits")
    test.assertGreaterEqual(volume.alignment, alignment)
    test.assertTrue(volume.header_checksum_holds())


class MadeImages(unittest.TestCase):
    def test_nested_lzma_volumes_two_deep(self):
        # The DXE volume two LZMA sections down: found, filled (one file on 4 KiB), every stream written again.
        base = fixtures.nested_image()
        files = [(n, ffs(n)) for n in OURS[:2]] + [("BootHealthDxe", aligned(ffs("BootHealthDxe")))]
        image = firmware_image.build("nested", base, files)
        self.assertEqual(len(image), len(base))
        node = firmware_image.dxe_volume("nested", image)
        self.assertEqual(node.volume().name, uuid.UUID(int=2))
        for name in OURS[:2]:
            _, state, data = placed(node, name)
            self.assertEqual((state, data), (0xF8, ffs(name)), "State 0x07 complemented for erase polarity 1")
        assert_aligned_with_a_pad(self, node, "BootHealthDxe", 0x1000)
        streams = lzma_streams(image)
        self.assertEqual(len(streams), 2)
        for stream, raw in streams:
            self.assertFalse(fixtures.lzma_has_end_marker(raw))
            self.assertEqual((stream.properties, stream.dictionary), (0x5D, 1 << 16))
        used, = struct.unpack_from("<I", node.region.data, node.volume().used_size_offset())
        self.assertEqual(used, node.volume().relative(node.volume().files()[-1].end))
        self.assertEqual(check_uefiextract_failures(image, OURS), [])

    def test_uncompressed_image(self):
        # Files on 8 bytes and on their alignment from the volume's start; the holder's checksum and used size kept.
        base = fixtures.plain_image()
        files = [("StandInDxe", ffs("StandInDxe")), ("EcPlatformDxe", aligned(ffs("EcPlatformDxe"), SIXTEEN))]
        image = bytearray(firmware_image.build("plain", base, files))
        node = firmware_image.dxe_volume("plain", image)
        volume = node.volume()
        self.assertNotEqual(volume.offset % 0x1000, 0)
        for f in volume.files():
            self.assertEqual(volume.relative(f.offset) % 8, 0)
        assert_aligned_with_a_pad(self, node, "EcPlatformDxe", 16)
        used, = struct.unpack_from("<I", image, volume.used_size_offset())
        self.assertEqual(used, volume.relative(volume.files()[-1].end))
        holder = pi.FfsFile(image, node.inside_file[1])
        self.assertTrue(pi.file_checksum_holds(image, holder))
        self.assertEqual(check_uefiextract_failures(bytes(image), ["StandInDxe", "EcPlatformDxe"]), [])

    def test_a_volume_of_erase_polarity_0_keeps_state_0x07(self):
        # No complement there, and the free space behind our file stays 0x00.
        base = bytes(fixtures.volume([fixtures.dxe_core_file()], 0x8000, polarity=0))
        image = firmware_image.build("polarity-0", base, [("BootHealthDxe", ffs("BootHealthDxe"))])
        node = firmware_image.dxe_volume("polarity-0", image)
        f, state, data = placed(node, "BootHealthDxe")
        self.assertEqual((state, data), (0x07, ffs("BootHealthDxe")))
        self.assertEqual(set(image[f.end:]), {0x00})

    def test_replace_puts_the_new_file_in_the_old_ones_place(self):
        # The old file becomes a pad file of its size; one file of that GUID is left.
        first = firmware_image.build("plain", fixtures.plain_image(), [("EcPlatformDxe", ffs("EcPlatformDxe"))])
        again = firmware_image.build("first", first, [("EcPlatformDxe", ffs("EcPlatformDxe"))], replace=True)
        old = placed(firmware_image.dxe_volume("first", first), "EcPlatformDxe")[0]
        volume = firmware_image.dxe_volume("again", again).volume()
        pad = next(f for f in volume.files() if f.offset == old.offset)
        self.assertEqual((pad.kind, pad.size), (pi.FV_FILETYPE_FFS_PAD, old.size))
        self.assertGreater(placed(firmware_image.dxe_volume("again", again), "EcPlatformDxe")[0].offset, old.offset)

    def test_volume_named_on_the_command_line(self):
        # --volume picks a volume that holds no DXE core.
        image = firmware_image.build("nested", fixtures.nested_image(), [("BootHealthDxe", ffs("BootHealthDxe"))],
                                     volume_name=uuid.UUID(int=1))
        node = firmware_image.dxe_volume("nested", image, uuid.UUID(int=1))
        self.assertEqual(placed(node, "BootHealthDxe")[2], ffs("BootHealthDxe"))
        self.assertEqual(firmware_image.listing(image)[-1][1], fixtures.DXE_CORE_NAME, "the core's volume is untouched")


def check_uefiextract_failures(image, names):
    path = os.path.join(BUILD, f"test-images-{os.getpid()}.fd")
    with open(path, "wb") as f:
        f.write(image)
    try:
        return check_uefiextract.failures_of(path, names)
    finally:
        os.unlink(path)


if __name__ == "__main__":
    BUILD = sys.argv.pop(1)
    checks.check_ffs_file("EcPlatformDxe.ffs", ffs("EcPlatformDxe"))
    unittest.main()
