"""Test firmware made by hand, in the PI convention: volumes (with an
extended header, a used size if asked), volume-image files holding a volume
plainly or in an LZMA section, and FFS files changed byte by byte with their
checksums made to hold again, so that each shows one fault.
"""
import lzma
import struct
import uuid

from packaging import lzma_section, pi

BLOCK = 0x1000
DXE_CORE_NAME = uuid.UUID("D6A2CB7F-6A18-4E2F-B43B-9920A733700A")
VOLUME_TOP_FILE = uuid.UUID("1BA0062E-C779-4582-8566-336AE8F78F09")


def volume(files, length, name=None, used_size=False, polarity=1, alignment=16, top_file=False):
    """A volume of length bytes holding files (standalone form: their state
    is stored for the polarity here), an extended header in a pad file first
    when name is given; with top_file, a pad file up to a volume top file
    that ends at the volume's end, as a boot volume has."""
    erased = 0xFF if polarity else 0x00
    attributes = 0x0000F6FF | (alignment.bit_length() - 1) << pi.FVB2_ALIGNMENT_SHIFT
    attributes |= pi.FVB2_ERASE_POLARITY if polarity else 0
    header_length = pi.FV_HEADER_FIXED_SIZE + 2 * pi.FV_BLOCK_MAP_ENTRY
    header = bytearray(16) + pi.guid_bytes(pi.FFS2_FILE_SYSTEM) + struct.pack("<Q", length) + pi.FV_SIGNATURE
    ext_offset = header_length + pi.FILE_HEADER_SIZE if name else 0
    header += struct.pack("<IHHHBB", attributes, header_length, 0, ext_offset, 0, pi.FV_REVISION)
    header += struct.pack("<II", length // BLOCK, BLOCK) + bytes(8)
    checksum = (-sum(struct.unpack(f"<{header_length // 2}H", header))) & 0xFFFF
    struct.pack_into("<H", header, 50, checksum)
    out = bytearray(header)
    placed = []
    if name:
        ext = pi.guid_bytes(name)
        entries = struct.pack("<HHI", 8, pi.FV_EXT_TYPE_USED_SIZE, 0) if used_size else b""
        ext += struct.pack("<I", pi.FV_EXT_HEADER_SIZE + len(entries)) + entries
        placed.append(pi.ffs_file(pi.ZERO_GUID, pi.FV_FILETYPE_FFS_PAD, ext))
    for f in placed + list(files):
        out += bytes([erased]) * (pi.align(len(out), pi.FILE_ALIGNMENT) - len(out))
        start = len(out)
        out += f
        out[start + 23] = pi.stored_state(pi.FILE_STATE_VALID, polarity)
    if top_file:
        top = raw_file(VOLUME_TOP_FILE, pi.FV_FILETYPE_RAW, bytes(16))
        start = pi.align(len(out), pi.FILE_ALIGNMENT)
        out += bytes([erased]) * (start - len(out)) + pi.pad_file(length - len(top) - start, polarity)
        out += top
        out[-len(top) + 23] = pi.stored_state(pi.FILE_STATE_VALID, polarity)
    used = len(out)
    out += bytes([erased]) * (length - len(out))
    if name and used_size:
        struct.pack_into("<I", out, ext_offset + pi.FV_EXT_HEADER_SIZE + pi.FV_EXT_ENTRY_HEADER_SIZE, used)
    return out


def raw_file(name, kind, body=b"\0" * 8):
    if kind == pi.FV_FILETYPE_RAW:
        return pi.ffs_file(name, kind, body)
    return pi.ffs_file(name, kind, pi.section(pi.SECTION_RAW, body))


def dxe_core_file():
    return raw_file(DXE_CORE_NAME, pi.FV_FILETYPE_DXE_CORE, b"not a real core" + bytes(1))


def volume_image_file(name, inner, compressed=False, pad=12):
    """A volume-image file holding inner, as a volume-image section after a
    raw section of pad bytes (which puts the volume on 16 bytes of a stream
    that starts on 16), in an LZMA section (without an end marker) when compressed."""
    section = pi.section_stream([pi.section(pi.SECTION_RAW, bytes(pad - 4)),
                                 pi.section(pi.SECTION_FIRMWARE_VOLUME_IMAGE, bytes(inner))])
    if compressed:
        guided = pi.guid_bytes(lzma_section.LZMA_SECTION) + struct.pack("<HH", 4 + 20, pi.GUIDED_PROCESSING_REQUIRED)
        stream = lzma_section.Stream(0x5D, 1 << 16, True, False)
        section = pi.section(pi.SECTION_GUID_DEFINED, lzma_section.section_body(guided, stream, section))
    return pi.ffs_file(name, pi.FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, section)


def lzma_has_end_marker(raw):
    probe = lzma.LZMADecompressor(lzma.FORMAT_ALONE)
    probe.decompress(raw[:5] + b"\xff" * 8 + raw[lzma_section.HEADER_SIZE:])
    return probe.eof


def lzma_raw(slot):
    """The raw LZMA stream (header and data) of the section a volumes.Slot
    names, as it lies in the slot's region."""
    data = slot.region.data
    start, end = pi.FfsFile(data, slot.owner[1]).body if slot.owner else (0, len(data))
    _, at, header, size = next(s for s in pi.read_sections(data, start, end) if s[1] == slot.offset)
    data_offset, = struct.unpack_from("<H", data, at + header + 16)
    return bytes(data[at + data_offset:at + size])


def nested_image():
    """A top-level volume at 0x1010 whose volume-image file holds, in an LZMA
    section, a volume without the core whose volume-image file holds, in a
    second LZMA section, the volume with the DXE core."""
    inner = volume([dxe_core_file()], 0x10000, name=uuid.UUID(int=2), used_size=True)
    middle = volume([raw_file(uuid.UUID(int=3), pi.FV_FILETYPE_FREEFORM),
                     volume_image_file(uuid.UUID(int=4), inner, compressed=True)],
                    0x20000, name=uuid.UUID(int=1))
    top = volume([volume_image_file(uuid.UUID(int=5), middle, compressed=True)], 0x10000,
                 top_file=True)
    return b"\xff" * 0x1010 + bytes(top)


def plain_image():
    """An uncompressed image: the DXE volume in a volume-image file (with a
    data checksum) of a top-level volume at 0x1F10."""
    dxe = volume([dxe_core_file()], 0x10000, name=uuid.UUID(int=7), used_size=True)
    holder = bytearray(volume_image_file(uuid.UUID(int=8), dxe))
    holder[19] |= pi.FFS_ATTRIB_CHECKSUM
    top = volume([with_checksums(holder)], 0x14000, top_file=True)
    return b"\xff" * 0x1F10 + bytes(top)


# ---------------------------------------------------------------- one fault each

def with_checksums(data):
    """data with its header and data checksums made to hold."""
    out = bytearray(data)
    f = pi.FfsFile(out, 0)
    out[16] = out[17] = 0
    state, out[23] = out[23], 0
    out[16] = pi.checksum8(out[:f.header_size])
    if f.attributes & pi.FFS_ATTRIB_CHECKSUM:
        out[17] = pi.checksum8(out[f.header_size:])
    else:
        out[17] = pi.FFS_FIXED_CHECKSUM
    out[23] = state
    return bytes(out)


def with_byte(data, offset, value):
    out = bytearray(data)
    out[offset] = value
    return bytes(out)


def with_size(data, size):
    out = bytearray(data)
    out[20:23] = size.to_bytes(3, "little")
    return with_checksums(out)


def rebuilt(data, change):
    """The FFS file with its sections' bodies passed through change({type: body}) and rewritten."""
    f = pi.FfsFile(data, 0)
    bodies = change(pi.section_bodies(data, *f.body))
    sections = [pi.section(kind, body) for kind, body in bodies.items()]
    return pi.ffs_file(f.name, f.kind, pi.section_stream(sections), f.attributes)


def pe_with(image, offset_in_pe, fmt, value):
    """A PE image with one field changed, offset_in_pe counted from the PE signature."""
    out = bytearray(image)
    pe, = struct.unpack_from("<I", out, 0x3C)
    struct.pack_into(fmt, out, pe + offset_in_pe, value)
    return bytes(out)
