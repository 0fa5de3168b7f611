"""DXE dependency expressions: the opcodes of the PI standard (volume 2), an
encoder from a short text form, the grammar check every expression goes
through, and a reader back to words.

Text form, in postfix order as the dispatcher evaluates it:
    "PUSH TimerArch END"              one protocol
    "PUSH VariableArch PUSH TimerArch AND END"
    "BEFORE EcPlatformDxe END"        scheduled right before that file
Names are looked up in PROTOCOLS and in the names given.

The grammar: BEFORE or AFTER stands alone (the opcode, its GUID, END); SOR
only as the first opcode; PUSH, TRUE and FALSE push a value, AND and OR take
two and NOT one; END is the last byte and leaves exactly one value.
"""
import uuid

from .cli import InputError
from .pi import GUID_SIZE, guid_bytes, guid_of

BEFORE, AFTER, PUSH, AND, OR, NOT, TRUE, FALSE, END, SOR = range(10)
OPCODES = {"BEFORE": BEFORE, "AFTER": AFTER, "PUSH": PUSH, "AND": AND, "OR": OR, "NOT": NOT,
           "TRUE": TRUE, "FALSE": FALSE, "END": END, "SOR": SOR}
NAMES_OF_OPCODES = {op: name for name, op in OPCODES.items()}
WITH_GUID = {BEFORE, AFTER, PUSH}
OPERANDS = {AND: 2, OR: 2, NOT: 1}  # values an operator takes; it leaves one

# The architectural protocols, by the names the report uses.
PROTOCOLS = {
    "BdsArch": uuid.UUID("665E3FF6-46CC-11D4-9A38-0090273FC14D"),
    "CpuArch": uuid.UUID("26BACCB1-6F42-11D4-BCE7-0080C73C8881"),
    "MetronomeArch": uuid.UUID("26BACCB2-6F42-11D4-BCE7-0080C73C8881"),
    "TimerArch": uuid.UUID("26BACCB3-6F42-11D4-BCE7-0080C73C8881"),
    "RuntimeArch": uuid.UUID("B7DFB4E1-052F-449F-87BE-9818FC91B733"),
    "RealTimeClockArch": uuid.UUID("27CFAC87-46CC-11D4-9A38-0090273FC14D"),
    "ResetArch": uuid.UUID("27CFAC88-46CC-11D4-9A38-0090273FC14D"),
    "SecurityArch": uuid.UUID("A46423E3-4617-49F1-B9FF-D1BFA9115839"),
    "Security2Arch": uuid.UUID("94AB2F58-1438-4EF1-9152-18941A3A0E68"),
    "VariableArch": uuid.UUID("1E5668E2-8481-11D4-BCF1-0080C73C8881"),
    "VariableWriteArch": uuid.UUID("6441F818-6362-4E44-B570-7DBA31DD2453"),
    "CapsuleArch": uuid.UUID("5053697E-2CBC-4819-90D9-0580DEEE5754"),
    "MonotonicCounterArch": uuid.UUID("1DA97072-BDDC-4B30-99F1-72A0B56FFF2A"),
    "WatchdogTimerArch": uuid.UUID("665E3FF5-46CC-11D4-9A38-0090273FC14D"),
}


def encode(text, names=None):
    """The depex section body for the text form; refuses a malformed one."""
    subject = f"depex {text!r}"
    names = {**PROTOCOLS, **(names or {})}
    words, out = text.split(), bytearray()
    i = 0
    while i < len(words):
        if words[i] not in OPCODES:
            raise InputError(subject, f"{words[i]!r} is not an opcode")
        op = OPCODES[words[i]]
        out.append(op)
        if op in WITH_GUID:
            i += 1
            if i == len(words):
                raise InputError(subject, f"{words[i - 1]} names no protocol or file")
            out += guid_bytes(names[words[i]] if words[i] in names else _guid(subject, words[i]))
        i += 1
    check(subject, bytes(out))
    return bytes(out)


def _guid(subject, word):
    try:
        return uuid.UUID(word)
    except ValueError:
        raise InputError(subject, f"{word!r} is neither a known name nor a GUID") from None


def check(subject, body):
    """Refuses a depex body that breaks the grammar above."""
    if not body:
        raise InputError(subject, "empty dependency expression")
    values, at = 0, 0
    while at < len(body):
        op = body[at]
        name = NAMES_OF_OPCODES.get(op)
        if name is None:
            raise InputError(subject, f"byte {at}: 0x{op:02X} is not a depex opcode")
        if op in WITH_GUID and at + 1 + GUID_SIZE > len(body):
            raise InputError(subject, f"byte {at}: {name} is cut short before its GUID's end")
        if op in (BEFORE, AFTER):
            if at != 0 or body[at + 1 + GUID_SIZE:] != bytes([END]):
                raise InputError(subject, f"byte {at}: {name} stands alone, as {name} <GUID> END")
        elif op == SOR:
            if at != 0:
                raise InputError(subject, f"byte {at}: SOR comes only first")
        elif op in OPERANDS:
            if values < OPERANDS[op]:
                wanted = "two values" if OPERANDS[op] == 2 else "one value"
                raise InputError(subject, f"byte {at}: {name} takes {wanted}, has {values}")
            values -= OPERANDS[op] - 1
        elif op == END:
            if at != len(body) - 1:
                raise InputError(subject, f"byte {at}: END is not the last byte ({len(body) - at - 1} follow)")
            if values != 1 and body[0] not in (BEFORE, AFTER):
                raise InputError(subject, f"byte {at}: END leaves {values} values, not one")
            return
        else:
            values += 1
        at += 1 + (GUID_SIZE if op in WITH_GUID else 0)
    raise InputError(subject, "no END")


def decode(body, names=None):
    """The text form back from a (checked) depex body; unknown GUIDs stay GUIDs."""
    by_guid = {g: n for n, g in {**PROTOCOLS, **(names or {})}.items()}
    words, i = [], 0
    while i < len(body):
        op = body[i]
        words.append(NAMES_OF_OPCODES.get(op, f"0x{op:02X}"))
        i += 1
        if op in WITH_GUID:
            g = guid_of(body, i)
            words.append(by_guid.get(g, str(g).upper()))
            i += GUID_SIZE
        if op == END:
            break
    return " ".join(words)


def in_words(body, names=None):
    """The expression as a reader says it: 'TimerArch and VariableArch', 'before EcPlatformDxe'."""
    stack = []
    words = decode(body, names).split()
    i = 0
    while i < len(words):
        w = words[i]
        if w in ("BEFORE", "AFTER"):
            return f"{w.lower()} {words[i + 1]}"
        if w == "PUSH":
            stack.append(words[i + 1])
            i += 1
        elif w in ("AND", "OR"):
            b, a = stack.pop(), stack.pop()
            stack.append(f"({a} {w.lower()} {b})")
        elif w == "NOT":
            stack.append(f"not {stack.pop()}")
        elif w in ("TRUE", "FALSE"):
            stack.append(w.lower())
        elif w == "SOR":
            stack.append("scheduled on request")
        i += 1
    text = " and ".join(stack) if stack else "nothing"
    return text[1:-1] if text.startswith("(") and text.endswith(")") else text
