"""The LZMA GUID-defined section: its stream read, and written again with
the base stream's own properties, dictionary and end-marker convention.

The stream is the 13-byte LZMA-alone header (properties byte, dictionary
size, uncompressed size) and the raw LZMA data. Firmware decoders size their
output from the header, so a stream may end without the end-of-payload
marker; Python's FORMAT_ALONE writer always adds one, so a stream without it
is written through liblzma's LZMA1EXT filter (liblzma 5.4 on), which takes
the uncompressed size instead.
"""
import ctypes
import ctypes.util
import lzma
import struct
import uuid

from .cli import InputError
from .pi import guid_of

LZMA_SECTION = uuid.UUID("EE4E5898-3914-4259-9D6E-DC7BD79403CF")
GUIDED_HEADER_SIZE = 20     # the GUID, the data offset, the attributes
HEADER_SIZE = 13            # properties byte, dictionary size, uncompressed size
UNKNOWN_SIZE = 0xFFFFFFFFFFFFFFFF
PRESET = 9 | lzma.PRESET_EXTREME

# liblzma's C interface, for the one filter Python's lzma module lacks.
LZMA_FILTER_LZMA1EXT = 0x4000000000000002
LZMA_VLI_UNKNOWN = 0xFFFFFFFFFFFFFFFF
LZMA_OK, LZMA_STREAM_END = 0, 1
LZMA_FINISH = 3
FIRST_LIBLZMA_WITH_LZMA1EXT = 50040002   # 5.4.0


class Stream:
    """What the base stream's header and end say about how it was written."""

    def __init__(self, properties, dictionary, size_known, end_marker):
        self.properties, self.dictionary = properties, dictionary
        self.size_known, self.end_marker = size_known, end_marker

    @property
    def lc_lp_pb(self):
        return self.properties % 9, self.properties // 9 % 5, self.properties // 45


def is_lzma(data, section_offset, header):
    return guid_of(data, section_offset + header) == LZMA_SECTION


def read(subject, data, section_offset, header, size):
    """(guided header, Stream, decompressed bytes) of the LZMA section at section_offset."""
    at = section_offset + header
    data_offset, = struct.unpack_from("<H", data, at + 16)
    if data_offset < header + GUIDED_HEADER_SIZE or data_offset + HEADER_SIZE > size:
        raise InputError(subject, f"LZMA section at 0x{section_offset:X} has data offset 0x{data_offset:X} "
                                  f"outside its 0x{size:X} bytes")
    guided_header = bytes(data[at:section_offset + data_offset])
    raw = bytes(data[section_offset + data_offset:section_offset + size])
    properties = raw[0]
    dictionary, length = struct.unpack_from("<IQ", raw, 1)
    try:
        decoder = lzma.LZMADecompressor(lzma.FORMAT_ALONE)
        out = decoder.decompress(raw)
        # Decoded again with the size unknown, the stream ends only at a marker.
        probe = lzma.LZMADecompressor(lzma.FORMAT_ALONE)
        probe.decompress(raw[:5] + struct.pack("<Q", UNKNOWN_SIZE) + raw[HEADER_SIZE:])
    except lzma.LZMAError as e:
        raise InputError(subject, f"LZMA section at 0x{section_offset:X} does not decompress: {e}") from None
    if length != UNKNOWN_SIZE and len(out) != length:
        raise InputError(subject, f"LZMA section at 0x{section_offset:X} gives 0x{len(out):X} bytes, "
                                  f"its header 0x{length:X}")
    return guided_header, Stream(properties, dictionary, length != UNKNOWN_SIZE, probe.eof), out


def section_body(guided_header, stream, data):
    """The GUID-defined section's body: its guided header, then data compressed as stream was."""
    return guided_header + compress(stream, data)


def compress(stream, data):
    if stream.end_marker:
        lc, lp, pb = stream.lc_lp_pb
        filters = [{"id": lzma.FILTER_LZMA1, "dict_size": stream.dictionary, "lc": lc, "lp": lp, "pb": pb,
                    "preset": PRESET}]
        out = bytearray(lzma.compress(bytes(data), format=lzma.FORMAT_ALONE, filters=filters))
        if stream.size_known:
            out[5:HEADER_SIZE] = struct.pack("<Q", len(data))
        return bytes(out)
    header = struct.pack("<BIQ", stream.properties, stream.dictionary, len(data))
    return header + _without_end_marker(stream, bytes(data))


# ---------------------------------------------------------------- liblzma


class _OptionsLzma(ctypes.Structure):
    _fields_ = [("dict_size", ctypes.c_uint32), ("preset_dict", ctypes.c_void_p),
                ("preset_dict_size", ctypes.c_uint32), ("lc", ctypes.c_uint32), ("lp", ctypes.c_uint32),
                ("pb", ctypes.c_uint32), ("mode", ctypes.c_int), ("nice_len", ctypes.c_uint32),
                ("mf", ctypes.c_int), ("depth", ctypes.c_uint32), ("ext_flags", ctypes.c_uint32),
                ("ext_size_low", ctypes.c_uint32), ("ext_size_high", ctypes.c_uint32),
                ("reserved_int4", ctypes.c_uint32), ("reserved_enum", ctypes.c_int * 4),
                ("reserved_ptr", ctypes.c_void_p * 2)]


class _Filter(ctypes.Structure):
    _fields_ = [("id", ctypes.c_uint64), ("options", ctypes.c_void_p)]


class _Stream(ctypes.Structure):
    _fields_ = [("next_in", ctypes.c_void_p), ("avail_in", ctypes.c_size_t), ("total_in", ctypes.c_uint64),
                ("next_out", ctypes.c_void_p), ("avail_out", ctypes.c_size_t), ("total_out", ctypes.c_uint64),
                ("allocator", ctypes.c_void_p), ("internal", ctypes.c_void_p), ("reserved_ptr", ctypes.c_void_p * 4),
                ("reserved_int", ctypes.c_uint64 * 2), ("reserved_size", ctypes.c_size_t * 2),
                ("reserved_enum", ctypes.c_int * 2)]


def liblzma():
    library = ctypes.CDLL(ctypes.util.find_library("lzma") or "liblzma.so.5")
    library.lzma_version_string.restype = ctypes.c_char_p
    return library


def liblzma_version():
    return liblzma().lzma_version_string().decode()


def _without_end_marker(stream, data):
    library = liblzma()
    if library.lzma_version_number() < FIRST_LIBLZMA_WITH_LZMA1EXT:
        raise InputError(f"liblzma {liblzma_version()}", "writes no LZMA stream without an end marker (5.4 does)")
    options = _OptionsLzma()
    if library.lzma_lzma_preset(ctypes.byref(options), ctypes.c_uint32(PRESET & 0xFFFFFFFF)):
        raise InputError(f"liblzma {liblzma_version()}", "has no LZMA preset 9e")
    options.dict_size = stream.dictionary
    options.lc, options.lp, options.pb = stream.lc_lp_pb
    options.ext_flags = 0   # no end marker: the decoder stops at the size
    options.ext_size_low, options.ext_size_high = len(data) & 0xFFFFFFFF, len(data) >> 32
    filters = (_Filter * 2)(_Filter(LZMA_FILTER_LZMA1EXT, ctypes.cast(ctypes.byref(options), ctypes.c_void_p)),
                            _Filter(LZMA_VLI_UNKNOWN, None))
    state = _Stream()
    if library.lzma_raw_encoder(ctypes.byref(state), filters) != LZMA_OK:
        raise InputError(f"liblzma {liblzma_version()}", "refuses the base stream's LZMA properties")
    source = ctypes.create_string_buffer(data, len(data))
    capacity = len(data) + len(data) // 2 + 4096
    target = ctypes.create_string_buffer(capacity)
    state.next_in, state.avail_in = ctypes.cast(source, ctypes.c_void_p), len(data)
    state.next_out, state.avail_out = ctypes.cast(target, ctypes.c_void_p), capacity
    try:
        result = library.lzma_code(ctypes.byref(state), LZMA_FINISH)
        if result != LZMA_STREAM_END:
            raise InputError(f"liblzma {liblzma_version()}", f"LZMA encoder stopped with status {result}")
        return target.raw[:state.total_out]
    finally:
        library.lzma_end(ctypes.byref(state))
