"""The one normalisation both worlds' records go through before they are
compared: one image's records only, the intended differences dropped (each
counted against its entry), and pools and events named by first appearance,
a name ending where the image frees or closes it."""
from dataclasses import replace

from . import differences

NAMED = ("pool", "event")
ENDS = {"FreePool": "pool", "CloseEvent": "event"}


def name_by_appearance(records):
    names = {kind: {} for kind in NAMED}
    count = {kind: 0 for kind in NAMED}
    out = []
    for r in records:
        args = dict(r.args)
        for kind in NAMED:
            identity = args.get(kind)
            if not identity:
                continue
            if identity not in names[kind]:
                count[kind] += 1
                names[kind][identity] = f"{kind}#{count[kind]}"
            args[kind] = names[kind][identity]
        ended = ENDS.get(r.member)
        if ended and r.status == 0 and r.args.get(ended):
            names[ended].pop(r.args[ended], None)
        out.append(replace(r, args=args))
    return out


def normalise(records, image, side, description, dropped):
    """The records of image in the stream of side, as the comparison reads
    them, for the scenario description (scenario_file.Description); dropped
    (entry index -> count) counts what each entry took."""
    kept = []
    for r in records:
        if r.image != image:
            continue
        entry = next((i for i, e in enumerate(differences.TABLE)
                      if e.side == side and differences.concerns(e, description) and e.matches(r)), None)
        if entry is None:
            kept.append(r)
        else:
            dropped[entry] = dropped.get(entry, 0) + 1
    return name_by_appearance(kept)
