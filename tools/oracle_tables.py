"""The command line shared by the oracle generators (tools/gen_*_oracles.py).

    gen_X_oracles.py OUTDIR           write every table into OUTDIR
    gen_X_oracles.py --check OUTDIR   fail when a checked-in table differs

Table i is made from random.Random(seed + i), so the tables are the same on
every machine.
"""
import random
import sys
from fractions import Fraction
from pathlib import Path

ACC_BIAS = 32767   # E of an accumulator whose value is 0.d1d2... x 10^0


def acc_state(kind, status, e, digits):
    """An accumulator as the tables write it: kind, status, E in hex, then the 40 digits."""
    return f"{kind:02X}:{status:02X}:{e:04X}:{digits}"


def acc_norm(v):
    """(negative, 40-digit string, E) of a non-zero rational with at most 40
    significant digits (the caller truncates first)."""
    neg = v < 0
    v = abs(v)
    e = 0
    while v >= 1:
        v /= 10
        e += 1
    while v < Fraction(1, 10):
        v *= 10
        e -= 1
    m = v * 10 ** 40
    assert m.denominator == 1, "more than 40 digits"
    return neg, str(m.numerator).rjust(40, "0"), e + ACC_BIAS


def main(tables, seed, program):
    name = Path(program).name
    args = sys.argv[1:]
    check = bool(args) and args[0] == "--check"
    if check:
        args = args[1:]
    if len(args) != 1:
        sys.exit(f"usage: {name} [--check] OUTDIR")
    out = Path(args[0])
    stale = []
    for i, (table, gen) in enumerate(tables.items()):
        text = "\n".join(gen(random.Random(seed + i))) + "\n"
        path = out / table
        if check:
            if not path.exists() or path.read_text() != text:
                stale.append(table)
        else:
            out.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
    if stale:
        sys.exit(f"{Path(name).stem}: out of date, rerun tools/{name} tests/data: " + " ".join(stale))
