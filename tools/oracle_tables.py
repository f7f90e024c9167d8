"""The command line shared by the oracle generators (tools/gen_*_oracles.py).

    gen_X_oracles.py OUTDIR           write every table into OUTDIR
    gen_X_oracles.py --check OUTDIR   fail when a checked-in table differs

Table i is made from random.Random(seed + i), so the tables are the same on
every machine.
"""
import random
import sys
from pathlib import Path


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
