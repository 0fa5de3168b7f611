"""The checks a standalone FFS file passes before any tool of ours takes it:
its size against its length, its checksums, its state, a section stream that
ends exactly at its end, a well-formed depex, and a PE32 body that is a
PE32+ x64 image of the subsystem its file type needs.
"""
from . import depex, pe, pi
from .cli import InputError

# The subsystems each file type's PE32 image may have (a runtime driver is
# a DXE driver file too).
SUBSYSTEMS_OF_FILE_TYPE = {
    pi.FV_FILETYPE_DRIVER: {pe.SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER, pe.SUBSYSTEM_EFI_RUNTIME_DRIVER},
    pi.FV_FILETYPE_APPLICATION: {pe.SUBSYSTEM_EFI_APPLICATION},
}
ON_FLASH_STATE = pi.stored_state(pi.FILE_STATE_VALID, 1)
UNIQUE_SECTIONS = {pi.SECTION_PE32: "PE32", pi.SECTION_DXE_DEPEX: "DXE depex",
                   pi.SECTION_USER_INTERFACE: "user-interface"}


def check_ffs_file(path, data):
    """The file's header as read, once every check holds; refuses it otherwise."""
    if len(data) < pi.FILE_HEADER_SIZE:
        raise InputError(path, f"{len(data)} bytes, shorter than an FFS file header ({pi.FILE_HEADER_SIZE})")
    if data[:2] == pe.DOS_MAGIC:
        raise InputError(path, "a PE image, not an FFS file (ffs.py makes the FFS file of a driver)")
    f = pi.FfsFile(data, 0)
    if f.size > len(data):
        raise InputError(path, f"size field 0x{f.size:X} runs past the file's end at 0x{len(data):X}")
    if f.size < len(data):
        raise InputError(path, f"0x{len(data) - f.size:X} bytes past the end its size field gives (0x{f.size:X})")
    if not pi.header_checksum_holds(data, f):
        raise InputError(path, "header checksum does not hold")
    check_state(path, f.state)
    if not pi.file_checksum_holds(data, f):
        if f.attributes & pi.FFS_ATTRIB_CHECKSUM:
            raise InputError(path, "data checksum does not hold")
        raise InputError(path, f"data checksum 0x{f.file_checksum:02X} without FFS_ATTRIB_CHECKSUM, "
                               f"not 0x{pi.FFS_FIXED_CHECKSUM:02X}")
    if f.kind not in SUBSYSTEMS_OF_FILE_TYPE:
        raise InputError(path, f"file type 0x{f.kind:02X}, not a DXE driver (0x{pi.FV_FILETYPE_DRIVER:02X}) "
                               f"or an application (0x{pi.FV_FILETYPE_APPLICATION:02X})")
    try:
        sections = pi.read_sections(data, *f.body)
    except pi.SectionStreamError as e:
        raise InputError(path, f"section stream: {e}") from None
    check_sections(path, data, f, sections)
    return f


def check_state(path, state):
    if state == pi.FILE_STATE_VALID:
        return
    if state == ON_FLASH_STATE:
        raise InputError(path, f"state 0x{state:02X} is the on-flash form for erase polarity 1; "
                               f"a standalone file carries 0x{pi.FILE_STATE_VALID:02X}")
    raise InputError(path, f"state 0x{state:02X}, not 0x{pi.FILE_STATE_VALID:02X} "
                           f"(header construction, header valid, data valid)")


def check_sections(path, data, f, sections):
    bodies = {}
    for kind, at, header, size in sections:
        where = f"section at 0x{at:X}"
        if kind in pi.ENCAPSULATION_SECTIONS:
            raise InputError(path, f"{where} (type 0x{kind:02X}) encapsulates sections, which are not checked here")
        if kind in bodies and kind in UNIQUE_SECTIONS:
            raise InputError(path, f"{where}: a second {UNIQUE_SECTIONS[kind]} section")
        bodies[kind] = bytes(data[at + header:at + size])
    if pi.SECTION_PE32 not in bodies:
        raise InputError(path, "no PE32 section")
    pe.check_image(f"{path}: PE32 section", bodies[pi.SECTION_PE32], SUBSYSTEMS_OF_FILE_TYPE[f.kind])
    if pi.SECTION_DXE_DEPEX in bodies:
        depex.check(f"{path}: depex", bodies[pi.SECTION_DXE_DEPEX])
    name = bodies.get(pi.SECTION_USER_INTERFACE)
    if name is not None and (len(name) < 2 or len(name) % 2 or name[-2:] != b"\0\0"):
        raise InputError(path, "user-interface section is not a NUL-terminated UCS-2 name")
