"""The comparison of two normalised streams: equal, or the first record at
which they part, printed from both sides."""
END = "<end of stream>"


def first_difference(ovmf, simulator):
    """None when the streams are equal, else (index, ovmf record or None,
    simulator record or None)."""
    for i in range(max(len(ovmf), len(simulator))):
        a = ovmf[i] if i < len(ovmf) else None
        b = simulator[i] if i < len(simulator) else None
        if a is None or b is None or a.key() != b.key():
            return i, a, b
    return None


def describe(difference, context_before):
    index, a, b = difference
    lines = [f"first difference at record {index + 1}:"]
    for r in context_before:
        lines.append(f"  both:      {r}")
    lines.append(f"  ovmf:      {a if a else END}")
    if a:
        lines.append(f"             (line: {a.raw})")
    lines.append(f"  simulator: {b if b else END}")
    if b:
        lines.append(f"             (line: {b.raw})")
    return lines
