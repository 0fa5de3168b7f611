"""What a scenario asserts, collected rather than raised, so that one run
shows every difference at once; and the check every scenario makes of a
driver's entry."""
from .readers import entry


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


def check_entry_status(c, tl, image, status=0):
    _, done = entry(tl, image)
    if c.expect(done is not None, f"{image} was loaded and started"):
        c.equal(done.get("start"), status, f"{image} entry status")
        c.figure(f"{image} entry took {done.get('entry-us', 0) / 1000:.1f} ms")
