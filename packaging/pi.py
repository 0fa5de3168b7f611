"""The firmware storage layouts of the PI standard (volume 3): GUIDs,
sections, FFS files and firmware volumes, read and written byte for byte.

A standalone FFS file carries its state as written with erase polarity 0
(header construction, header valid, data valid: 0x07); a volume of erase
polarity 1 stores every state byte inverted, so a file is complemented as
it goes in. Offsets in a volume, file alignment included, count from the
volume's start.
"""
import struct
import uuid

GUID_SIZE = 16
FFS2_FILE_SYSTEM = uuid.UUID("8C8CE578-8A3D-4F1C-9935-896185C32DD3")
FFS3_FILE_SYSTEM = uuid.UUID("5473C07A-3DCB-4DCA-BD6F-1E9689E7349A")
FILE_SYSTEMS = (FFS2_FILE_SYSTEM, FFS3_FILE_SYSTEM)
ZERO_GUID = uuid.UUID(int=0)

# File types.
FV_FILETYPE_RAW = 0x01
FV_FILETYPE_FREEFORM = 0x02
FV_FILETYPE_DXE_CORE = 0x05
FV_FILETYPE_DRIVER = 0x07
FV_FILETYPE_APPLICATION = 0x09
FV_FILETYPE_FIRMWARE_VOLUME_IMAGE = 0x0B
FV_FILETYPE_FFS_PAD = 0xF0
# The types whose body is a section stream (free-form up to the MM core).
SECTIONED_FILE_TYPES = range(0x02, 0x10)

# File attributes.
FFS_ATTRIB_LARGE_FILE = 0x01
FFS_ATTRIB_DATA_ALIGNMENT_2 = 0x02
FFS_ATTRIB_FIXED = 0x04
FFS_ATTRIB_DATA_ALIGNMENT = 0x38
FFS_ATTRIB_CHECKSUM = 0x40
FFS_FIXED_CHECKSUM = 0xAA
DATA_ALIGNMENTS = (1, 16, 128, 512, 1024, 4 * 1024, 32 * 1024, 64 * 1024)
DATA_ALIGNMENTS_2 = tuple(128 * 1024 << n for n in range(8))   # with FFS_ATTRIB_DATA_ALIGNMENT_2

# File states, as written with erase polarity 0.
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
ENCAPSULATION_SECTIONS = (0x01, SECTION_GUID_DEFINED)
GUIDED_PROCESSING_REQUIRED = 0x01

FILE_HEADER_SIZE = 24
LARGE_FILE_HEADER_SIZE = 32
SECTION_HEADER_SIZE = 4
EXTENDED_SECTION_HEADER_SIZE = 8
MAX_SIZE_24 = 0xFFFFFF
FILE_ALIGNMENT = 8     # files in a volume start on 8 bytes
SECTION_ALIGNMENT = 4  # sections in a file start on 4 bytes

# The volume header.
FV_SIGNATURE = b"_FVH"
FV_SIGNATURE_OFFSET = 40
FV_HEADER_FIXED_SIZE = 56      # up to the block map
FV_BLOCK_MAP_ENTRY = 8
FV_REVISION = 2
FV_REVISION_OFFSET = 55
FVB2_ERASE_POLARITY = 0x00000800
FVB2_ALIGNMENT = 0x001F0000    # log2 of the alignment the volume's first byte has
FVB2_ALIGNMENT_SHIFT = 16
FV_CHECKSUM_OFFSET = 50
FV_EXT_HEADER_SIZE = 20        # the volume's name GUID and the extended header's size
FV_EXT_ENTRY_HEADER_SIZE = 4
FV_EXT_TYPE_USED_SIZE = 0x03


def guid_bytes(guid):
    return uuid.UUID(str(guid)).bytes_le


def guid_of(data, offset=0):
    return uuid.UUID(bytes_le=bytes(data[offset:offset + GUID_SIZE]))


def align(value, boundary):
    return (value + boundary - 1) // boundary * boundary


def checksum8(data):
    """The byte that makes the sum of data and itself 0 modulo 256."""
    return (-sum(data)) & 0xFF


def stored_state(state, erase_polarity):
    """A state byte as a volume of the given erase polarity holds it."""
    return (~state & 0xFF) if erase_polarity else state


# ---------------------------------------------------------------- sections

def section(kind, body):
    size = SECTION_HEADER_SIZE + len(body)
    if size < MAX_SIZE_24:
        return size.to_bytes(3, "little") + bytes([kind]) + body
    return (MAX_SIZE_24.to_bytes(3, "little") + bytes([kind]) +
            struct.pack("<I", EXTENDED_SECTION_HEADER_SIZE + len(body)) + body)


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


class SectionStreamError(ValueError):
    pass


def read_sections(data, start=0, end=None):
    """[(type, offset of the section, header size, total size)] of a section
    stream, which must end exactly at end."""
    end = len(data) if end is None else end
    out, offset, after = [], start, start
    while offset < end:
        if offset + SECTION_HEADER_SIZE > end:
            raise SectionStreamError(f"{end - after} bytes after the last section")
        size = int.from_bytes(data[offset:offset + 3], "little")
        header = SECTION_HEADER_SIZE
        if size == MAX_SIZE_24 and offset + EXTENDED_SECTION_HEADER_SIZE <= end:
            size, = struct.unpack_from("<I", data, offset + 4)
            header = EXTENDED_SECTION_HEADER_SIZE
        if size < header or offset + size > end:
            raise SectionStreamError(f"section at 0x{offset:X} has size 0x{size:X}, past its stream's end at 0x{end:X}")
        out.append((data[offset + 3], offset, header, size))
        after = offset + size
        offset = align(after, SECTION_ALIGNMENT)
        if after < end <= offset:
            raise SectionStreamError(f"{end - after} bytes after the last section")
    return out


def section_bodies(data, start=0, end=None):
    """{type: body} of a section stream; of two sections of one type, the last."""
    return {kind: bytes(data[at + header:at + size]) for kind, at, header, size in read_sections(data, start, end)}


# ---------------------------------------------------------------- FFS files

def ffs_file(name, kind, body, attributes=0, state=FILE_STATE_VALID):
    """An FFS file: header, then body, in the standalone form (State 0x07)
    unless a volume's state is given. The header checksum is taken with the
    state and the file checksum counted as 0, as the PI layout defines it."""
    large = FILE_HEADER_SIZE + len(body) > MAX_SIZE_24
    attributes = attributes | FFS_ATTRIB_LARGE_FILE if large else attributes & ~FFS_ATTRIB_LARGE_FILE
    header = bytearray(guid_bytes(name) + b"\0\0" + bytes([kind, attributes]))
    if large:
        header += b"\0\0\0\0" + struct.pack("<Q", LARGE_FILE_HEADER_SIZE + len(body))
    else:
        header += (FILE_HEADER_SIZE + len(body)).to_bytes(3, "little") + b"\0"
    header[16] = checksum8(header)
    header[17] = checksum8(body) if attributes & FFS_ATTRIB_CHECKSUM else FFS_FIXED_CHECKSUM
    header[23] = state
    return bytes(header) + body


def pad_file(size, erase_polarity):
    """A pad file of exactly size bytes (24 at least), its body erased."""
    erased = 0xFF if erase_polarity else 0x00
    return ffs_file(ZERO_GUID, FV_FILETYPE_FFS_PAD, bytes([erased]) * (size - FILE_HEADER_SIZE),
                    state=stored_state(FILE_STATE_VALID, erase_polarity))


def data_alignment(attributes):
    """The alignment that the file's attributes ask of its data (the bytes
    right after its header)."""
    table = DATA_ALIGNMENTS_2 if attributes & FFS_ATTRIB_DATA_ALIGNMENT_2 else DATA_ALIGNMENTS
    return table[(attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> 3]


class FfsFile:
    """One file as found at offset in data."""

    def __init__(self, data, offset):
        self.offset = offset
        self.name = guid_of(data, offset)
        self.header_checksum, self.file_checksum = data[offset + 16], data[offset + 17]
        self.kind, self.attributes = data[offset + 18], data[offset + 19]
        self.size = int.from_bytes(data[offset + 20:offset + 23], "little")
        self.state = data[offset + 23]
        self.header_size = FILE_HEADER_SIZE
        if self.attributes & FFS_ATTRIB_LARGE_FILE and offset + LARGE_FILE_HEADER_SIZE <= len(data):
            self.size, = struct.unpack_from("<Q", data, offset + FILE_HEADER_SIZE)
            self.header_size = LARGE_FILE_HEADER_SIZE

    @property
    def body(self):
        return self.offset + self.header_size, self.offset + self.size

    @property
    def end(self):
        return self.offset + self.size


def header_checksum_holds(data, f):
    header = bytearray(data[f.offset:f.offset + f.header_size])
    header[17] = header[23] = 0
    return sum(header) & 0xFF == 0


def refresh_data_checksum(data, f):
    """Makes f's data checksum hold again after its body changed in place,
    where the file carries one."""
    if f.attributes & FFS_ATTRIB_CHECKSUM:
        start, end = f.body
        data[f.offset + 17] = checksum8(data[start:end])


def file_checksum_holds(data, f):
    start, end = f.body
    if f.attributes & FFS_ATTRIB_CHECKSUM:
        return (sum(data[start:end]) + f.file_checksum) & 0xFF == 0
    return f.file_checksum == FFS_FIXED_CHECKSUM


# ---------------------------------------------------------------- volumes

def volume_header_problem(data, offset):
    """Why the bytes at offset are no valid PI volume header inside data
    (None when they are one)."""
    if offset < 0 or offset + FV_HEADER_FIXED_SIZE > len(data):
        return "no room for a volume header"
    if data[offset + FV_SIGNATURE_OFFSET:offset + FV_SIGNATURE_OFFSET + 4] != FV_SIGNATURE:
        return "no volume signature"
    volume = Volume(data, offset)
    header_length = volume.header_length
    if header_length < FV_HEADER_FIXED_SIZE + FV_BLOCK_MAP_ENTRY or header_length % 2 \
            or offset + header_length > len(data) or header_length > volume.length:
        return f"header length 0x{header_length:X} does not fit"
    if not volume.header_checksum_holds():
        return "header checksum does not hold"
    if data[offset + FV_REVISION_OFFSET] != FV_REVISION:
        return f"revision {data[offset + FV_REVISION_OFFSET]}, not {FV_REVISION}"
    if volume.file_system not in FILE_SYSTEMS:
        return f"file system {volume.file_system} is not FFS2 or FFS3"
    blocks, at = 0, offset + FV_HEADER_FIXED_SIZE
    while at + FV_BLOCK_MAP_ENTRY <= offset + header_length:
        count, size = struct.unpack_from("<II", data, at)
        if count == 0 and size == 0:
            break
        blocks += count * size
        at += FV_BLOCK_MAP_ENTRY
    if blocks != volume.length:
        return f"block map covers 0x{blocks:X} bytes, the header says 0x{volume.length:X}"
    return None


def _sum16(header):
    """The 16-bit sum of a volume header, which holds when it is 0."""
    return sum(struct.unpack(f"<{len(header) // 2}H", header)) & 0xFFFF


class Volume:
    """A firmware volume in a bytearray: its header fields, read as they
    stand (volume_header_problem says whether they make a valid header),
    and its files."""

    def __init__(self, data, offset=0):
        self.data = data
        self.offset = offset
        self.file_system = guid_of(data, offset + 16)
        self.length, = struct.unpack_from("<Q", data, offset + 32)
        self.attributes, self.header_length, self.checksum, self.ext_header_offset = \
            struct.unpack_from("<IHHH", data, offset + 44)

    @property
    def end(self):
        return self.offset + self.length

    @property
    def erase_polarity(self):
        return 1 if self.attributes & FVB2_ERASE_POLARITY else 0

    @property
    def erased_byte(self):
        return 0xFF if self.erase_polarity else 0x00

    @property
    def alignment(self):
        return 1 << ((self.attributes & FVB2_ALIGNMENT) >> FVB2_ALIGNMENT_SHIFT)

    def set_alignment(self, alignment):
        """Raises the alignment attribute, as a volume writer does for the
        largest alignment a file in the volume asks for."""
        self.attributes = (self.attributes & ~FVB2_ALIGNMENT) | (alignment.bit_length() - 1) << FVB2_ALIGNMENT_SHIFT
        struct.pack_into("<I", self.data, self.offset + 44, self.attributes)
        struct.pack_into("<H", self.data, self.offset + FV_CHECKSUM_OFFSET, 0)
        self.checksum = -_sum16(self.header()) & 0xFFFF
        struct.pack_into("<H", self.data, self.offset + FV_CHECKSUM_OFFSET, self.checksum)

    @property
    def name(self):
        """The name GUID of the extended header, None without one."""
        if not self.ext_header_offset:
            return None
        return guid_of(self.data, self.offset + self.ext_header_offset)

    def header(self):
        return self.data[self.offset:self.offset + self.header_length]

    def header_checksum_holds(self):
        return _sum16(self.header()) == 0

    def used_size_offset(self):
        """Where the extended header's used size lies, None without one."""
        if not self.ext_header_offset:
            return None
        ext = self.offset + self.ext_header_offset
        ext_size, = struct.unpack_from("<I", self.data, ext + GUID_SIZE)
        at, end = ext + FV_EXT_HEADER_SIZE, ext + ext_size
        while at + FV_EXT_ENTRY_HEADER_SIZE <= end:
            size, kind = struct.unpack_from("<HH", self.data, at)
            if size < FV_EXT_ENTRY_HEADER_SIZE:
                return None
            if kind == FV_EXT_TYPE_USED_SIZE:
                return at + FV_EXT_ENTRY_HEADER_SIZE
            at += size
        return None

    def relative(self, offset):
        return offset - self.offset

    def file_start(self, relative_end):
        """The volume offset where a file may start after one ending at relative_end."""
        return self.offset + align(relative_end, FILE_ALIGNMENT)

    def files(self):
        """Every file, pad files too, up to the free space (a header of erased bytes)."""
        out, at = [], self.offset + self.header_length
        while at + FILE_HEADER_SIZE <= self.end:
            if all(b == self.erased_byte for b in self.data[at:at + FILE_HEADER_SIZE]):
                break
            f = FfsFile(self.data, at)
            if f.size < f.header_size or f.end > self.end:
                raise ValueError(f"file {f.name} at 0x{self.relative(at):X} has size 0x{f.size:X}, "
                                 f"past the volume's end")
            out.append(f)
            at = self.file_start(self.relative(f.end))
        return out

    def free_space_start(self):
        files = self.files()
        return self.file_start(self.relative(files[-1].end)) if files else self.offset + self.header_length
