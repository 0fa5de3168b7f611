"""Finds the firmware volumes of a PI firmware image by walking it: volumes
at any offset of the image, volume-image sections in files, and what
GUID-defined LZMA sections hold, as deep as they nest. Each volume found
knows where it lies, so that a change to it can be carried back out:
checksums of the file around it, the LZMA section compressed again, the
file that holds that section rewritten in its own volume, and so on up to
the image.
"""
from . import lzma_section, pi
from .cli import InputError
from .placement import rewrite_file


class Region:
    """Bytes that hold volumes: the image, or an LZMA section's content.
    A region's parent is the Slot of its LZMA section, None for the image."""

    def __init__(self, data, parent=None):
        self.data, self.parent = data, parent


class Slot:
    """An LZMA section in a section stream of region: the stream of a file
    (owner, a (Found, file offset) pair) or the region's whole content (owner None)."""

    def __init__(self, region, owner, offset, guided_header, stream):
        self.region, self.owner, self.offset = region, owner, offset
        self.guided_header, self.stream = guided_header, stream


class Found:
    """A volume at offset in region; inside_file is the (Found, file offset)
    whose section stream holds it uncompressed, None when the volume lies
    in the region itself; section the offset of its volume-image section when
    that lies in the region's own section stream (an LZMA section's content)."""

    def __init__(self, region, offset, inside_file, where, section=None):
        self.region, self.offset, self.inside_file, self.where = region, offset, inside_file, where
        self.section = section

    def volume(self):
        return pi.Volume(self.region.data, self.offset)

    @property
    def label(self):
        name = self.volume().name
        return f"volume {str(name).upper()}" if name else f"volume at 0x{self.offset:X} {self.where}"


def walk(subject, image):
    """Every volume of the image (a bytearray, which the results share)."""
    found = []
    root = Region(image)
    _scan(subject, root, found)
    if not found:
        raise InputError(subject, "holds no firmware volume")
    return root, found


def _scan(subject, region, found):
    """Volumes anywhere in the region: each place with a volume signature and
    a valid header."""
    data, at = region.data, 0
    while True:
        signature = data.find(pi.FV_SIGNATURE, at + pi.FV_SIGNATURE_OFFSET)
        if signature < 0:
            return
        offset = signature - pi.FV_SIGNATURE_OFFSET
        if pi.volume_header_problem(data, offset) is None:
            volume = pi.Volume(data, offset)
            if volume.end > len(data):
                raise InputError(subject, f"volume at 0x{offset:X} is 0x{volume.length:X} bytes, past the "
                                          f"end at 0x{len(data):X}: the image is cut short")
            _add(subject, Found(region, offset, None, "at the top level" if region.parent is None
                                else "in an LZMA section"), found)
            at = volume.end
        else:
            at = offset + 1


def _add(subject, node, found):
    found.append(node)
    volume = node.volume()
    try:
        files = volume.files()
    except ValueError as e:
        raise InputError(subject, f"{node.label}: {e}") from None
    for f in files:
        if f.kind in pi.SECTIONED_FILE_TYPES:
            _stream(subject, node.region, *f.body, (node, f.offset), found)


def _stream(subject, region, start, end, owner, found):
    try:
        sections = pi.read_sections(region.data, start, end)
    except pi.SectionStreamError:
        return  # not ours to judge: nothing we walk into lies there
    for kind, at, header, size in sections:
        if kind == pi.SECTION_FIRMWARE_VOLUME_IMAGE:
            offset = at + header
            problem = pi.volume_header_problem(region.data, offset)
            if problem is None and pi.Volume(region.data, offset).end > at + size:
                problem = "the volume runs past its section's end"
            if problem:
                raise InputError(subject, f"volume-image section at 0x{at:X} holds no volume: {problem}")
            _add(subject, Found(region, offset, owner, "in a volume-image section", None if owner else at), found)
        elif kind == pi.SECTION_GUID_DEFINED and lzma_section.is_lzma(region.data, at, header):
            guided_header, stream, content = lzma_section.read(subject, region.data, at, header, size)
            child = Region(bytearray(content), Slot(region, owner, at, guided_header, stream))
            _stream(subject, child, 0, len(content), None, found)
            _scan_rest(subject, child, found)


def _scan_rest(subject, region, found):
    """A decompressed buffer that is no section stream may still hold volumes."""
    if not any(node.region is region for node in found):
        _scan(subject, region, found)


def target_volume(subject, found, name=None):
    """The volume named name, or else the one that holds the DXE core."""
    if name is not None:
        matches = [node for node in found if node.volume().name == name]
        what = f"named {str(name).upper()}"
    else:
        matches = [node for node in found
                   if any(f.kind == pi.FV_FILETYPE_DXE_CORE for f in node.volume().files())]
        what = f"holding the DXE core (file type 0x{pi.FV_FILETYPE_DXE_CORE:02X})"
    if not matches:
        raise InputError(subject, f"no volume {what}" + ("" if name else "; name the target with --volume"))
    if len(matches) > 1:
        raise InputError(subject, f"{len(matches)} volumes {what}" + ("" if name else "; name one with --volume"))
    return matches[0]


# ---------------------------------------------------------------- carrying a change out

def commit(subject, node):
    """Carries a change of node's volume (made in place, same length) out to the image."""
    if node.inside_file is not None:
        holder, file_offset = node.inside_file
        pi.refresh_data_checksum(holder.region.data, pi.FfsFile(holder.region.data, file_offset))
        commit(subject, holder)
    else:
        _commit_region(subject, node.region)


def _commit_region(subject, region):
    slot = region.parent
    if slot is None:
        return
    body = lzma_section.section_body(slot.guided_header, slot.stream, region.data)
    _replace_section(subject, slot.region, slot.owner, slot.offset, pi.section(pi.SECTION_GUID_DEFINED, body))


def _replace_section(subject, region, owner, offset, new_section):
    if owner is None:
        region.data[:] = _restream(region.data, 0, len(region.data), offset, new_section)
        _commit_region(subject, region)
        return
    node, file_offset = owner
    old = pi.FfsFile(region.data, file_offset)
    body = _restream(region.data, *old.body, offset, new_section)
    new = pi.ffs_file(old.name, old.kind, body, old.attributes, old.state)
    rewrite_file(subject, node, old, new)
    commit(subject, node)


def _restream(data, start, end, offset, new_section):
    sections = [new_section if at == offset else bytes(data[at:at + size])
                for _, at, _, size in pi.read_sections(data, start, end)]
    return pi.section_stream(sections)
