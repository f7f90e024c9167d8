#!/usr/bin/env python3
"""Writes the seed corpus of a fuzz target from its text form.

A seeds file holds one seed a line; a line starting with "#" and an empty
line are skipped. Within a line, "\\\\" is a backslash, "\\n", "\\r" and "\\t"
the control characters, "\\xHH" any byte and "\\s" a space (for a seed that
ends in one). Each seed becomes a file of the output directory, named by its
line number, and the directory is emptied first.

usage: gen_fuzz_seeds.py SEEDS_FILE OUTPUT_DIRECTORY
"""
import os
import sys

ESCAPES = {"\\": b"\\", "n": b"\n", "r": b"\r", "t": b"\t", "s": b" "}


def decode(text, where):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        if i + 1 >= len(text):
            raise SystemExit(f"{where}: a backslash ends the line")
        e = text[i + 1]
        if e in ESCAPES:
            out += ESCAPES[e]
            i += 2
        elif e == "x":
            digits = text[i + 2:i + 4]
            if len(digits) != 2 or any(d not in "0123456789abcdefABCDEF" for d in digits):
                raise SystemExit(f"{where}: \\x needs two hexadecimal digits")
            out.append(int(digits, 16))
            i += 4
        else:
            raise SystemExit(f"{where}: unknown escape \\{e}")
    return bytes(out)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    seeds = []
    with open(source, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            seeds.append((number, decode(line, f"{source}:{number}")))
    if not seeds:
        raise SystemExit(f"{source}: no seeds")
    os.makedirs(target, exist_ok=True)
    for name in os.listdir(target):
        os.remove(os.path.join(target, name))
    for number, data in seeds:
        with open(os.path.join(target, f"line{number:04d}"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
