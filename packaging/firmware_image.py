#!/usr/bin/env python3
"""Builds a firmware image: a PI firmware image (Debian's OVMF code image,
say) with FFS files added to its DXE volume, which the DXE core then
dispatches by their depex.

    python3 -m packaging.firmware_image --base OVMF_CODE_4M.fd --out build/OvmfDispatch.fd A.ffs B.ffs ...
    python3 -m packaging.firmware_image --list build/OvmfDispatch.fd   # the DXE volume's files and depex
    python3 -m packaging.firmware_image --added build/OvmfDispatch.fd --base OVMF_CODE_4M.fd A.ffs ...
                                                          # what each file adds, compressed

The DXE volume is the one that holds the DXE core, wherever the walk finds
it (at the top level, or inside LZMA sections as deep as they nest), or the
one --volume names by its GUID. Every input is checked before anything is
written; the output appears whole or not at all.
"""
import concurrent.futures
import uuid

from . import checks, depex, modules, pi, placement, volumes
from .cli import InputError, Parser, read, run, write_whole


def build(base_name, base, files, volume_name=None, replace=False):
    """The image with files ([(path, bytes)]) in its DXE volume."""
    for path, data in files:
        checks.check_ffs_file(path, data)
    root, found = volumes.walk(base_name, bytearray(base))
    target = volumes.target_volume(base_name, found, volume_name)
    placement.add_files(base_name, target, files, replace)
    volumes.commit(base_name, target)
    if len(root.data) != len(base):
        raise InputError(base_name, f"the image changed its size from 0x{len(base):X} to 0x{len(root.data):X}")
    return bytes(root.data)


def dxe_volume(name, image, volume_name=None):
    _, found = volumes.walk(name, bytearray(image))
    return volumes.target_volume(name, found, volume_name)


def listing(image, volume_name=None, name="image"):
    """(name, GUID, type, size, depex in words) of every file in the DXE volume."""
    volume = dxe_volume(name, image, volume_name).volume()
    out = []
    for f in volume.files():
        bodies = pi.section_bodies(volume.data, *f.body) if f.kind in pi.SECTIONED_FILE_TYPES else {}
        ui, dependency = bodies.get(pi.SECTION_USER_INTERFACE), bodies.get(pi.SECTION_DXE_DEPEX)
        ui_text = ui.decode("utf-16-le").rstrip("\0") if ui is not None else None
        words = depex.in_words(dependency, modules.names()) if dependency is not None else None
        out.append((ui_text, f.name, f.kind, f.size, words))
    return out


def outer_file_size(name, image):
    """The size of the file in a top-level volume that holds the DXE volume."""
    node = dxe_volume(name, image)
    while True:
        if node.inside_file is not None:
            holder, offset = node.inside_file
        elif node.region.parent is not None and node.region.parent.owner is not None:
            holder, offset = node.region.parent.owner
        else:
            return None
        if holder.region.parent is None:
            return pi.FfsFile(holder.region.data, offset).size
        node = holder


def _size_without(base_name, base, files):
    return outer_file_size(base_name, build(base_name, base, files))


def show_added(args, base, files):
    """What each file adds to the compressed file that holds the DXE volume."""
    full = outer_file_size(args.added, read(args.added))
    # Without any of our files too: our compressor is not the one that made the base.
    others = [files[:i] + files[i + 1:] for i in range(len(files))] + [[]]
    with concurrent.futures.ProcessPoolExecutor(max_workers=len(others)) as pool:
        *without, bare = pool.map(_size_without, [args.base] * len(others), [base] * len(others), others)
    print(f"file holding the DXE volume: {outer_file_size(args.base, base)} bytes in the base image, {bare} "
          f"compressed again without our files, {full} with them")
    for (path, data), size in zip(files, without):
        print(f"{path.rsplit('/', 1)[-1]}: {len(data)} bytes as a file, adds {full - size} bytes compressed")


def volume_guid(text):
    try:
        return uuid.UUID(text)
    except ValueError:
        raise InputError("--volume", f"{text!r} is not a GUID") from None


def main():
    parser = Parser(prog="firmware_image", description=__doc__.splitlines()[0])
    parser.add_argument("--base")
    parser.add_argument("--out")
    parser.add_argument("--list")
    parser.add_argument("--added", help="the built image, for what each file adds to its compressed volume")
    parser.add_argument("--volume", type=volume_guid, help="the GUID of the target volume, if not the DXE core's")
    parser.add_argument("--replace", action="store_true", help="a file whose GUID is in the volume takes its place")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    if args.list:
        for name, guid, kind, size, dependency in listing(read(args.list), args.volume, args.list):
            print(f"{str(guid).upper()}  type 0x{kind:02X}  {size:7d}  {name or '-'}  "
                  f"depex: {dependency if dependency is not None else 'none'}")
        return 0
    if not args.base or not (args.out or args.added):
        parser.error("--base and --out (or --added) are needed, or --list")
    base = read(args.base)
    files = [(path, read(path)) for path in args.files]
    if args.added:
        show_added(args, base, files)
        return 0
    write_whole(args.out, build(args.base, base, files, args.volume, args.replace))
    return 0


if __name__ == "__main__":
    run(main)
