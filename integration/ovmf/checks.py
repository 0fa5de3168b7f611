"""What a scenario asserts, collected rather than raised, so that one run
shows every difference at once; and small readers of the report lines."""
import re


class Checks:
    def __init__(self):
        self.failures = []
        self.figures = []

    def expect(self, ok, what):
        if not ok:
            self.failures.append(what)
        return ok

    def equal(self, actual, expected, what):
        return self.expect(actual == expected, f"{what}: got {actual!r}, expected {expected!r}")

    def figure(self, text):
        """A measured value, printed and never asserted."""
        self.figures.append(text)


def value(text, key, default=None):
    """The word after `key` in a report line, as an int when it is a number."""
    words = text.split()
    for i, w in enumerate(words[:-1]):
        if w == key:
            v = words[i + 1]
            if re.fullmatch(r"0x[0-9A-Fa-f]+|\d+", v):
                return int(v, 0)
            return v
    return default


def driver_of(text):
    """'EcPlatformDxe' from '... from EcPlatformDxe+0x1A2 ...' or '... function EcPlatformDxe+0x..'."""
    m = re.search(r"(?:from|function) (\w+)\+(?:0x|tail)", text)
    return m.group(1) if m else None


def texts(items, prefix=""):
    return [i.text for i in items if hasattr(i, "text") and i.text.startswith(prefix)]
