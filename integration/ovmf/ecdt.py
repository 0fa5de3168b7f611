"""The ECDT the EC platform driver must submit, and its check with ACPICA's
disassembler (iasl -d)."""
import os
import re
import struct
import subprocess
import tempfile

LENGTH = 193
CHECKSUM_OFFSET = 9
GPE_OFFSET = 64
NAMEPATH = b"\\_SB.PCI0.LPCB.EC0"


def expected_table(gpe):
    """The table as built, checksum byte 0; gpe None leaves GPE_BIT to the driver."""
    t = bytearray(LENGTH)
    t[0:4] = b"ECDT"
    struct.pack_into("<I", t, 4, LENGTH)
    t[8] = 1
    t[10:16] = b"_KELM_"
    t[16:24] = b"Notebook"
    struct.pack_into("<I", t, 24, 0x01072009)
    t[28:32] = b"QEV."
    struct.pack_into("<I", t, 32, 5)
    t[36:48] = bytes([1, 8, 0, 0]) + struct.pack("<Q", 0x66)  # EC_CONTROL, system I/O
    t[48:60] = bytes([1, 8, 0, 0]) + struct.pack("<Q", 0x62)  # EC_DATA
    t[GPE_OFFSET] = gpe or 0
    t[65:65 + len(NAMEPATH)] = NAMEPATH
    return bytes(t)


def _joined(records, label):
    """{label: the bytes of its dumps joined in offset order} of hex-dump records."""
    dumps = {}
    for r in records:
        dumps.setdefault(r[label], {})[r["offset"]] = bytes.fromhex(r["bytes"])
    return {key: b"".join(parts[o] for o in sorted(parts)) for key, parts in dumps.items()}


def tables(timeline):
    """{handle: bytes} from the ACPI support double's hex dumps, last copy of each."""
    return _joined(timeline.find("acpi-table"), "handle")


def disassemble(table):
    """(iasl's console output, the .dsl text) for the table's bytes."""
    work = tempfile.mkdtemp(prefix="ecdt-")
    try:
        path = os.path.join(work, "ecdt.dat")
        with open(path, "wb") as f:
            f.write(table)
        run = subprocess.run(["iasl", "-d", path], cwd=work, capture_output=True, text=True)
        dsl_path = os.path.join(work, "ecdt.dsl")
        dsl = open(dsl_path).read() if os.path.exists(dsl_path) else ""
        return run.stdout + run.stderr, dsl
    finally:
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        os.rmdir(work)


def field(dsl, name):
    """The value iasl shows for a field: 'Address' of the n-th register is
    asked for through the section names below."""
    m = re.search(rf"\]\s+{re.escape(name)} : (.+)", dsl)
    return m.group(1).strip() if m else None


def register_address(dsl, register):
    m = re.search(rf"{re.escape(register)} : \[Generic Address Structure\](.*?)Address : ([0-9A-F]+)",
                  dsl, re.S)
    return int(m.group(2), 16) if m else None


def check_with_iasl(checks, table, gpe):
    """iasl reads the table back without a complaint and shows what the ECDT must carry."""
    console, dsl = disassemble(table)
    complaints = [line for line in (console + dsl).splitlines()
                  if re.search(r"error|warning|incorrect|invalid", line, re.I)]
    checks.equal(complaints, [], "iasl complaints")
    checks.equal(field(dsl, "Signature"), '"ECDT"    [Embedded Controller Boot Resources Table]',
                 "iasl Signature")
    checks.equal(field(dsl, "Table Length"), "000000C1", "iasl Table Length")
    checks.equal(register_address(dsl, "Command/Status Register"), 0x66, "iasl EC_CONTROL address")
    checks.equal(register_address(dsl, "Data Register"), 0x62, "iasl EC_DATA address")
    checks.equal(field(dsl, "Namepath"), '"\\_SB.PCI0.LPCB.EC0"', "iasl Namepath")
    shown_gpe = field(dsl, "GPE Number")
    if gpe is not None:
        checks.equal(shown_gpe, f"{gpe:02X}", "iasl GPE Number")
    return dsl


def installed(timeline):
    """The tables the firmware's XSDT listed, in order, as (signature,
    length, checksum good, bytes of our OEM's tables or None)."""
    dumps = _joined(timeline.find("acpi-installed-table"), "index")
    return [(r["signature"], r["length"], r["sum-ok"] == "yes", dumps.get(r["index"]))
            for r in timeline.find("acpi-installed")]
