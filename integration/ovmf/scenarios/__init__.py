"""The scenarios, one module per feature, each with its own list; the
runner's table of them by name.

A scenario runs on the harness path (the harness application loads and
starts the drivers) or, named Dispatched.*, on the dispatched path: our
firmware image, whose DXE core starts the drivers from their FFS files and
whose stand-in driver runs the same script.

A check reads the boot's timeline: the harness's typed records (calls on the
protocol doubles, the drivers' firmware service calls, tables submitted),
their kinds and fields only, and the drivers' port writes, in the order they
happened.
"""
from . import boot_health, dispatched, ec_platform, end_to_end, fake_pch, picture

FEATURES = (ec_platform, boot_health, fake_pch, end_to_end, picture, dispatched)


def table():
    """{name: scenario} of every feature's scenarios; a name twice is an error."""
    out = {}
    for feature in FEATURES:
        for s in feature.SCENARIOS:
            if s.name in out:
                raise ValueError(f"scenario {s.name} is named twice ({feature.__name__})")
            out[s.name] = s
    return out


SCENARIOS = table()
