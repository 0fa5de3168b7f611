#!/usr/bin/env python3
"""Builds a firmware image: Debian's OVMF code image with FFS files added to
its DXE volume, which the DXE core then dispatches by their depex.

    firmware_image.py --base OVMF_CODE_4M.fd --out build/OvmfDispatch.fd A.ffs B.ffs ...
    firmware_image.py --list build/OvmfDispatch.fd        # the DXE volume's files and depex
    firmware_image.py --added build/OvmfDispatch.fd --base OVMF_CODE_4M.fd A.ffs ...
                                                          # what each file adds, compressed

The main volume holds one volume-image file whose GUID-defined LZMA
section, decompressed, holds the PEI volume and the DXE volume, the last
thing in the buffer. The files go into the DXE volume's free space; the
buffer keeps its length, so only the compressed section, its file and the
erased space behind it change. The image keeps its size.
"""
import argparse
import concurrent.futures
import lzma
import struct
import sys
import uuid

import depex
import modules
import pi

LZMA_SECTION = uuid.UUID("EE4E5898-3914-4259-9D6E-DC7BD79403CF")
FV_FILETYPE_DXE_CORE = 0x05
LZMA_HEADER = 13  # properties byte, dictionary size, uncompressed size


class CompressedMain:
    """The main volume's volume-image file and what its LZMA section holds."""

    def __init__(self, image):
        self.image = image
        self.volume = pi.Volume(image, 0)
        files = [f for f in self.volume.files() if f.kind == pi.FV_FILETYPE_FIRMWARE_VOLUME_IMAGE]
        if len(files) != 1:
            raise ValueError(f"the main volume holds {len(files)} volume-image files, not one")
        self.file = files[0]
        start, end = self.file.body
        kind, at, header, size = pi.read_sections(image, start, end)[0]
        if kind != pi.SECTION_GUID_DEFINED or pi.guid_of(image, at + header) != LZMA_SECTION:
            raise ValueError("the volume-image file does not begin with an LZMA section")
        self.section_at = at
        self.data_offset, self.guided_attributes = struct.unpack_from("<HH", image, at + header + 16)
        self.guided_header = bytes(image[at + header:at + self.data_offset])
        stream = bytes(image[at + self.data_offset:at + size])
        self.properties = stream[0]
        self.dictionary, = struct.unpack_from("<I", stream, 1)
        self.buffer = bytearray(lzma.decompress(stream, format=lzma.FORMAT_ALONE))

    def dxe_volume(self):
        for kind, at, header, _ in pi.read_sections(self.buffer):
            if kind != pi.SECTION_FIRMWARE_VOLUME_IMAGE:
                continue
            volume = pi.Volume(self.buffer, at + header)
            if any(f.kind == FV_FILETYPE_DXE_CORE for f in volume.files()):
                return volume
        raise ValueError("no volume with the DXE core in the compressed section")

    def compress(self):
        """The buffer compressed with the section's own properties and dictionary."""
        lc = self.properties % 9
        lp = self.properties // 9 % 5
        pb = self.properties // 45
        filters = [{"id": lzma.FILTER_LZMA1, "dict_size": self.dictionary, "lc": lc, "lp": lp, "pb": pb,
                    "preset": 9 | lzma.PRESET_EXTREME}]
        stream = bytearray(lzma.compress(bytes(self.buffer), format=lzma.FORMAT_ALONE, filters=filters))
        # The firmware's decoder sizes its output from the header: give the real size.
        stream[5:LZMA_HEADER] = struct.pack("<Q", len(self.buffer))
        return bytes(stream)

    def rebuilt(self):
        """The image with the (changed) buffer compressed into it again."""
        body = pi.section(pi.SECTION_GUID_DEFINED, self.guided_header + self.compress())
        new = pi.ffs_file(self.file.name, self.file.kind, body, self.file.attributes, self.volume.erase_polarity)
        image = bytearray(self.image)
        old_end = self.file.offset + self.file.size
        end = self.volume.offset + self.volume.length
        if self.file.offset + len(new) > end:
            raise ValueError("the compressed section no longer fits the main volume")
        image[self.file.offset:self.file.offset + len(new)] = new
        erased_from = self.file.offset + len(new)
        image[erased_from:max(old_end, erased_from)] = bytes([self.volume.erased_byte]) * max(0, old_end - erased_from)
        return image


def build(base, ffs_files):
    main = CompressedMain(bytearray(base))
    main.dxe_volume().append_files(ffs_files)
    image = main.rebuilt()
    if len(image) != len(base):
        raise AssertionError("the image changed its size")
    return image


def listing(image):
    """(name, GUID, type, size, depex in words) of every file in the DXE volume."""
    main = CompressedMain(bytearray(image))
    buffer, out = main.buffer, []
    for f in main.dxe_volume().files():
        start, end = f.body
        name, dependency = None, None
        # Pad files and the a priori file (free-form, raw) hold no sections to read.
        if f.kind not in (pi.FV_FILETYPE_FFS_PAD, pi.FV_FILETYPE_FREEFORM):
            for kind, at, header, size in pi.read_sections(buffer, start, end):
                if kind == pi.SECTION_USER_INTERFACE:
                    name = bytes(buffer[at + header:at + size]).decode("utf-16-le").rstrip("\0")
                elif kind == pi.SECTION_DXE_DEPEX:
                    dependency = depex.in_words(bytes(buffer[at + header:at + size]), modules.names())
        out.append((name, f.name, f.kind, f.size, dependency))
    return out


def compressed_size(image):
    main = CompressedMain(bytearray(image))
    return main.file.size


def size_without(base, files):
    return compressed_size(build(base, files))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base")
    parser.add_argument("--out")
    parser.add_argument("--list")
    parser.add_argument("--added", help="the built image, for what each file adds to its compressed volume")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    if args.list:
        with open(args.list, "rb") as f:
            for name, guid, kind, size, dependency in listing(f.read()):
                print(f"{str(guid).upper()}  type 0x{kind:02X}  {size:7d}  {name or '-'}  "
                      f"depex: {dependency if dependency is not None else 'none'}")
        return 0
    with open(args.base, "rb") as f:
        base = f.read()
    files = []
    for path in args.files:
        with open(path, "rb") as f:
            files.append(f.read())
    if args.added:
        with open(args.added, "rb") as f:
            full = compressed_size(f.read())
        # Without any of our files too: our compressor is not the one that made the base.
        others = [files[:i] + files[i + 1:] for i in range(len(files))] + [[]]
        with concurrent.futures.ProcessPoolExecutor(max_workers=len(others)) as pool:
            *without, bare = pool.map(size_without, [base] * len(others), others)
        print(f"compressed main volume file: {compressed_size(base)} bytes in the base image, {bare} compressed "
              f"again without our files, {full} with them")
        for path, data, size in zip(args.files, files, without):
            print(f"{path.rsplit('/', 1)[-1]}: {len(data)} bytes as a file, adds {full - size} bytes compressed")
        return 0
    with open(args.out, "wb") as f:
        f.write(build(base, files))
    return 0


if __name__ == "__main__":
    sys.exit(main())
