"""The frame every packaging tool runs in: a refusal is one line on stderr
naming the file and what is wrong, with exit status 1 and no traceback; an
output file is written whole, through a temporary file beside it renamed
into place, or not at all.
"""
import argparse
import os
import sys
import tempfile

REFUSED = 1


class InputError(Exception):
    """What is wrong with one input, said in one line: '<subject>: <problem>'."""

    def __init__(self, subject, problem):
        super().__init__(f"{subject}: {problem}")


class Parser(argparse.ArgumentParser):
    """argparse whose usage errors are refusals like any other."""

    def error(self, message):
        raise InputError(self.prog, message)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        raise InputError(path, f"cannot be read: {e.strerror}") from None


def write_whole(path, data):
    """Writes data to path at once: a reader sees the old file or the new one,
    and a failure leaves no temporary file and the old file untouched."""
    directory = os.path.dirname(os.path.abspath(path))
    try:
        fd, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=directory)
    except OSError as e:
        raise InputError(path, f"cannot be written: {e.strerror}") from None
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def run(main):
    """Runs main() and turns a refusal into its one line and exit status."""
    try:
        sys.exit(main())
    except InputError as e:
        print(e, file=sys.stderr)
        sys.exit(REFUSED)
