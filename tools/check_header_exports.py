#!/usr/bin/env python3
"""Check the host header against the export table.

usage: check_header_exports.py exports.tsv tarnrun.h

Every cob* and CBL_* name that tools/exports.tsv exports by name must be
declared in the header (a routine as NAME(, a data item as NAME; or NAME[),
and every cob* or CBL_* name the header declares must be exported by name,
or a host that calls it would not link. Fails with the names at fault.
"""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from gen_exports import load  # noqa: E402

HOST_NAME = re.compile(r"^(cob|CBL_)")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def declared(header_text):
    """Names the header declares: routines and data items, comments aside."""
    code = strip_comments(header_text)
    routines = set(re.findall(r"\b((?:cob|CBL_)\w*)\s*\(", code))
    data = set(re.findall(r"\b((?:cob|CBL_)\w*)\s*[;\[]", code))
    return routines, data


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_header_exports.py exports.tsv tarnrun.h")
    rows = load(sys.argv[1])
    header = Path(sys.argv[2])
    routines, data = declared(header.read_text())
    wanted = {name: kind for name, _, export, kind, _ in rows if export == "name" and HOST_NAME.match(name)}
    missing = sorted(n for n, kind in wanted.items() if n not in (routines if kind == "func" else data))
    unexported = sorted((routines | data) - wanted.keys())
    problems = []
    if missing:
        problems.append(f"{header.name} does not declare these exported names:\n  " + "\n  ".join(missing))
    if unexported:
        problems.append(f"{header.name} declares names that are not exported by name:\n  " +
                        "\n  ".join(unexported))
    if problems:
        sys.exit("check_header_exports: " + "\n".join(problems))


if __name__ == "__main__":
    main()
