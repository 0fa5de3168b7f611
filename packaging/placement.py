"""Placing FFS files in a volume as the PI convention has it: each file on 8
bytes from the volume's start, its data (the bytes after its header) on the
alignment its attributes ask for, also from the volume's start, with a pad
file filling the gap; its state written for the volume's erase polarity; no
two files of one GUID; the extended header's used size kept true.
"""
import struct

from . import pi
from .alignment import align_volume
from .cli import InputError


def add_files(subject, node, files, replace=False):
    """Writes files ([(path, bytes)], each checked) into the free space of
    node's volume, in order; with replace, a file of the same GUID already
    there becomes a pad file first. Returns each file's offset in the volume."""
    for path, data in files:
        align_volume(path, node, pi.data_alignment(pi.FfsFile(data, 0).attributes))
    volume = node.volume()
    present = {f.name: f for f in volume.files() if f.kind != pi.FV_FILETYPE_FFS_PAD}
    given = {}
    for path, data in files:
        name = pi.guid_of(data)
        if name in given:
            raise InputError(path, f"file {str(name).upper()} is also {given[name]}")
        given[name] = path
        if name in present:
            if not replace:
                raise InputError(path, f"{node.label} already holds file {str(name).upper()}; "
                                       f"--replace puts this one in its place")
            _turn_into_pad(volume, present[name])
    at = volume.free_space_start()
    if any(b != volume.erased_byte for b in volume.data[at:volume.end]):
        raise InputError(subject, f"{node.label}: the space after its last file is not erased")
    offsets = []
    for path, data in files:
        f = pi.FfsFile(data, 0)
        start = _aligned_start(volume, at, f.header_size, pi.data_alignment(f.attributes))
        if start + len(data) > volume.end:
            raise InputError(path, f"no room in {node.label}: 0x{len(data):X} bytes from 0x{volume.relative(start):X}, "
                                   f"0x{volume.end - start:X} free there")
        pad_at = volume.file_start(volume.relative(at))
        if start > pad_at:
            volume.data[pad_at:start] = pi.pad_file(start - pad_at, volume.erase_polarity)
        volume.data[start:start + len(data)] = data
        volume.data[start + 23] = pi.stored_state(f.state, volume.erase_polarity)
        offsets.append(volume.relative(start))
        at = start + len(data)
    keep_used_size(volume)
    return offsets


def _aligned_start(volume, at, header_size, alignment):
    """The first file offset from at whose data lies on alignment from the
    volume's start, leaving a gap a pad file can fill (none, or a header's
    size at least)."""
    first = volume.relative(volume.file_start(volume.relative(at)))
    start = pi.align(first + header_size, alignment) - header_size
    while start != first and start - first < pi.FILE_HEADER_SIZE:
        start += alignment
    return volume.offset + start


def _turn_into_pad(volume, f):
    """A file replaced keeps its place as a pad file of its size: nothing else moves."""
    if f.header_size != pi.FILE_HEADER_SIZE:
        raise InputError(f"file {str(f.name).upper()}", "is a large file, which --replace does not handle")
    volume.data[f.offset:f.end] = pi.pad_file(f.size, volume.erase_polarity)


def rewrite_file(subject, node, old, new):
    """Puts new in old's place in node's volume; the files after it stay
    where they are, so new must fit before the next one (a pad file after
    old counts as room) and leave a gap that a pad file or the free space fills."""
    volume = node.volume()
    files = volume.files()
    after = [f for f in files if f.offset > old.offset]
    while after and after[0].kind == pi.FV_FILETYPE_FFS_PAD:
        after.pop(0)
    limit = after[0].offset if after else volume.end
    used_to = max([old.end] + [f.end for f in files if old.offset < f.offset < limit])
    end = old.offset + len(new)
    gap_start = volume.file_start(volume.relative(end))
    gap = limit - gap_start
    if end > limit or (after and 0 < gap < pi.FILE_HEADER_SIZE):
        raise InputError(subject, f"file {str(old.name).upper()} grows to 0x{len(new):X} bytes, "
                                  f"past the room it has in {node.label}")
    erased = bytes([volume.erased_byte])
    volume.data[old.offset:end] = new
    volume.data[end:max(end, used_to)] = erased * (max(end, used_to) - end)
    if after and gap:
        volume.data[gap_start:limit] = pi.pad_file(gap, volume.erase_polarity)
    keep_used_size(volume)


def keep_used_size(volume):
    """The extended header's used size, where there is one: the end of the last file."""
    at = volume.used_size_offset()
    if at is None:
        return
    files = volume.files()
    used = volume.relative(files[-1].end) if files else volume.header_length
    struct.pack_into("<I", volume.data, at, used)
    holder = next((f for f in files if f.offset <= at < f.end), None)
    if holder is not None:
        pi.refresh_data_checksum(volume.data, holder)
