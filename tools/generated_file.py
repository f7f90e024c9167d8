"""The command line of a generator whose output is checked in.

usage: <generator> [--check] OUTFILE

Writes the generator's text to OUTFILE, or with --check answers 1 when
OUTFILE is not exactly that text (a ctest runs the check).
"""
import sys
from pathlib import Path


def write_or_check(render, argv, usage, generator):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    if len(args) != 1:
        print(usage, file=sys.stderr)
        return 2
    out = Path(args[0])
    text = render()
    if check:
        if not out.exists() or out.read_text() != text:
            print("%s is not what %s writes" % (out, Path(generator).name), file=sys.stderr)
            return 1
        return 0
    out.write_text(text)
    return 0


def write_if_changed(path, text):
    """Writes a build output only when its text changes, so that what
    depends on it is not rebuilt for nothing."""
    out = Path(path)
    out.parent.mkdir(parents=True, exist_ok=True)
    if not out.exists() or out.read_text() != text:
        out.write_text(text)
