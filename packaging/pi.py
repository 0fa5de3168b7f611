"""The firmware storage layouts of the PI standard (volume 3): GUIDs,
sections, FFS files and firmware volumes, read and written byte for byte.

Only what our firmware image needs is here: the FFS2 file system with
erase polarity 1, files below 16 MiB, sections below 16 MiB.
"""
import struct
import uuid

FFS2_FILE_SYSTEM = uuid.UUID("8C8CE578-8A3D-4F1C-9935-896185C32DD3")
FFS3_FILE_SYSTEM = uuid.UUID("5473C07A-3DCB-4DCA-BD6F-1E9689E7349A")
FV_SIGNATURE = b"_FVH"
FVB2_ERASE_POLARITY = 0x00000800

# File types.
FV_FILETYPE_FREEFORM = 0x02
FV_FILETYPE_DRIVER = 0x07
FV_FILETYPE_FIRMWARE_VOLUME_IMAGE = 0x0B
FV_FILETYPE_FFS_PAD = 0xF0

# File attributes and states (the states as written with erase polarity 0;
# a volume with erase polarity 1 stores them inverted).
FFS_ATTRIB_LARGE_FILE = 0x01
FFS_ATTRIB_CHECKSUM = 0x40
FFS_FIXED_CHECKSUM = 0xAA
FILE_HEADER_CONSTRUCTION = 0x01
FILE_HEADER_VALID = 0x02
FILE_DATA_VALID = 0x04
FILE_STATE_VALID = FILE_HEADER_CONSTRUCTION | FILE_HEADER_VALID | FILE_DATA_VALID

# Section types.
SECTION_GUID_DEFINED = 0x02
SECTION_PE32 = 0x10
SECTION_DXE_DEPEX = 0x13
SECTION_USER_INTERFACE = 0x15
SECTION_FIRMWARE_VOLUME_IMAGE = 0x17
SECTION_RAW = 0x19

FILE_HEADER_SIZE = 24
SECTION_HEADER_SIZE = 4
MAX_SIZE_24 = 0xFFFFFF
FILE_ALIGNMENT = 8     # files in a volume start on 8 bytes
SECTION_ALIGNMENT = 4  # sections in a file start on 4 bytes


def guid_bytes(guid):
    return uuid.UUID(str(guid)).bytes_le


def guid_of(data, offset=0):
    return uuid.UUID(bytes_le=bytes(data[offset:offset + 16]))


def align(value, boundary):
    return (value + boundary - 1) // boundary * boundary


def checksum8(data):
    """The byte that makes the sum of data and itself 0 modulo 256."""
    return (-sum(data)) & 0xFF


def size24(value):
    if value > MAX_SIZE_24:
        raise ValueError(f"size 0x{value:X} needs the large-file form, which this tool does not write")
    return value.to_bytes(3, "little")


# ---------------------------------------------------------------- sections

def section(kind, body):
    return size24(SECTION_HEADER_SIZE + len(body)) + bytes([kind]) + body


def section_stream(sections):
    """Sections one after another, each on 4 bytes. The padding goes between
    sections, never after the last one: a file ends where its last section
    ends, or the DXE core's section-stream check rejects it."""
    out = bytearray()
    for s in sections:
        out += b"\0" * (align(len(out), SECTION_ALIGNMENT) - len(out))
        out += s
    return bytes(out)


def ucs2z(text):
    return text.encode("utf-16-le") + b"\0\0"


def user_interface_section(name):
    return section(SECTION_USER_INTERFACE, ucs2z(name))


def read_sections(data, start=0, end=None):
    """[(type, offset of the section, header size, total size)] of a section stream."""
    end = len(data) if end is None else end
    out, offset = [], start
    while offset + SECTION_HEADER_SIZE <= end:
        size = int.from_bytes(data[offset:offset + 3], "little")
        header = SECTION_HEADER_SIZE
        if size == MAX_SIZE_24:
            size = struct.unpack_from("<I", data, offset + 4)[0]
            header = 8
        if size < header or offset + size > end:
            raise ValueError(f"section at 0x{offset:X} has size 0x{size:X} past its stream's end 0x{end:X}")
        out.append((data[offset + 3], offset, header, size))
        offset = align(offset + size, SECTION_ALIGNMENT)
    return out


# ---------------------------------------------------------------- FFS files

def file_state_byte(erase_polarity):
    return (~FILE_STATE_VALID & 0xFF) if erase_polarity else FILE_STATE_VALID


def ffs_file(name, kind, body, attributes=0, erase_polarity=1):
    """An FFS file: header, then body. The header checksum is taken with the
    state and the file checksum counted as 0, as the PI layout defines it."""
    if attributes & FFS_ATTRIB_LARGE_FILE:
        raise ValueError("large files are not written by this tool")
    header = bytearray(guid_bytes(name) + b"\0\0" + bytes([kind, attributes]) +
                       size24(FILE_HEADER_SIZE + len(body)) + b"\0")
    header[16] = checksum8(header)
    header[17] = checksum8(body) if attributes & FFS_ATTRIB_CHECKSUM else FFS_FIXED_CHECKSUM
    header[23] = file_state_byte(erase_polarity)
    return bytes(header) + body


class FfsFile:
    """One file of a volume, as found at offset in the volume's bytes."""

    def __init__(self, data, offset):
        self.offset = offset
        self.name = guid_of(data, offset)
        self.header_checksum, self.file_checksum = data[offset + 16], data[offset + 17]
        self.kind, self.attributes = data[offset + 18], data[offset + 19]
        self.size = int.from_bytes(data[offset + 20:offset + 23], "little")
        self.state = data[offset + 23]
        self.header_size = FILE_HEADER_SIZE
        if self.attributes & FFS_ATTRIB_LARGE_FILE:
            self.size = struct.unpack_from("<Q", data, offset + 24)[0]
            self.header_size = FILE_HEADER_SIZE + 8

    @property
    def body(self):
        return self.offset + self.header_size, self.offset + self.size


def header_checksum_holds(data, f):
    header = bytearray(data[f.offset:f.offset + f.header_size])
    header[17] = header[23] = 0
    return sum(header) & 0xFF == 0


def file_checksum_holds(data, f):
    start, end = f.body
    if f.attributes & FFS_ATTRIB_CHECKSUM:
        return (sum(data[start:end]) + f.file_checksum) & 0xFF == 0
    return f.file_checksum == FFS_FIXED_CHECKSUM


# ---------------------------------------------------------------- volumes

class Volume:
    """A firmware volume in a bytearray: its header fields and its files."""

    def __init__(self, data, offset=0):
        self.data = data
        self.offset = offset
        if data[offset + 40:offset + 44] != FV_SIGNATURE:
            raise ValueError(f"no volume signature at 0x{offset:X}")
        self.file_system = guid_of(data, offset + 16)
        self.length, = struct.unpack_from("<Q", data, offset + 32)
        self.attributes, self.header_length, self.checksum, self.ext_header_offset = \
            struct.unpack_from("<IHHH", data, offset + 44)
        if self.file_system not in (FFS2_FILE_SYSTEM, FFS3_FILE_SYSTEM):
            raise ValueError(f"volume at 0x{offset:X} has file system {self.file_system}")

    @property
    def erase_polarity(self):
        return 1 if self.attributes & FVB2_ERASE_POLARITY else 0

    @property
    def erased_byte(self):
        return 0xFF if self.erase_polarity else 0x00

    def header_checksum_holds(self):
        header = self.data[self.offset:self.offset + self.header_length]
        return sum(struct.unpack(f"<{len(header) // 2}H", header)) & 0xFFFF == 0

    def first_file_offset(self):
        start = self.header_length
        if self.ext_header_offset:
            ext_size, = struct.unpack_from("<I", self.data, self.offset + self.ext_header_offset + 16)
            start = self.ext_header_offset + ext_size
        return self.offset + align(start, FILE_ALIGNMENT)

    def files(self):
        """Every file up to the free space (a header of erased bytes)."""
        out, at, end = [], self.first_file_offset(), self.offset + self.length
        while at + FILE_HEADER_SIZE <= end:
            if all(b == self.erased_byte for b in self.data[at:at + FILE_HEADER_SIZE]):
                break
            f = FfsFile(self.data, at)
            if f.size < FILE_HEADER_SIZE or at + f.size > end:
                raise ValueError(f"file {f.name} at 0x{at:X} has size 0x{f.size:X} past the volume's end")
            out.append(f)
            at = align(at + f.size, FILE_ALIGNMENT)
        return out

    def free_space(self):
        """(offset, size) of the erased space after the last file."""
        files = self.files()
        start = align(files[-1].offset + files[-1].size, FILE_ALIGNMENT) if files else self.first_file_offset()
        end = self.offset + self.length
        if any(b != self.erased_byte for b in self.data[start:end]):
            raise ValueError("the space after the last file is not erased")
        return start, end - start

    def append_files(self, files):
        """Writes files into the free space, each on 8 bytes, with erased
        bytes between them; returns the offset of each."""
        at, size = self.free_space()
        end = at + size
        offsets = []
        for f in files:
            at = align(at, FILE_ALIGNMENT)
            if at + len(f) > end:
                raise ValueError(f"no room for a file of {len(f)} bytes in the volume's free space")
            self.data[at:at + len(f)] = f
            offsets.append(at)
            at += len(f)
        return offsets
