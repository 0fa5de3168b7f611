"""A volume made to start on the alignment a file asks of its data: a file's
alignment counts from its volume's start, so the volume itself must start
on at least that much, as its alignment attribute says.
"""
from . import pi
from .cli import InputError


def align_volume(path, node, alignment):
    """Makes node's volume start on alignment, which a file (path) asks of
    its data: the alignment attribute raised and, in an LZMA section's
    content, a raw section put before its volume-image section as a pad (the
    loader copies such a volume to memory on its alignment). A volume that
    lies elsewhere must already start there."""
    if node.volume().alignment >= alignment:
        return
    if node.offset % alignment:
        if node.section is None:
            raise InputError(path, f"asks for 0x{alignment:X} alignment; {node.label} lies at 0x{node.offset:X}, "
                                   f"not on 0x{alignment:X}")
        _pad_before(path, node, alignment)
    node.volume().set_alignment(alignment)


def _pad_before(path, node, alignment):
    data = node.region.data
    out, length = [], 0
    for kind, at, header, size in pi.read_sections(data):
        if at == node.section:
            start = pi.align(length, pi.SECTION_ALIGNMENT)
            pad = -(start + header) % alignment
            while 0 < pad < pi.SECTION_HEADER_SIZE:
                pad += alignment
            if pad:
                out.append(pi.section(pi.SECTION_RAW, bytes(pad - pi.SECTION_HEADER_SIZE)))
                length = start + pad
            node.section = pi.align(length, pi.SECTION_ALIGNMENT)
            node.offset = node.section + header
        out.append(bytes(data[at:at + size]))
        length = pi.align(length, pi.SECTION_ALIGNMENT) + size
    data[:] = pi.section_stream(out)
    for kind, at, header, _ in pi.read_sections(data):
        if kind == pi.SECTION_FIRMWARE_VOLUME_IMAGE and at != node.section:
            volume = pi.Volume(data, at + header)
            if volume.offset % volume.alignment:
                raise InputError(path, f"its alignment would move the volume at 0x{at + header:X} off its own")
