#!/usr/bin/env python3
"""Generate the run-time's tunable table and storage block from tools/tunables.tsv.

usage: gen_tunables.py tunables.tsv HEADER.h OUTPUT.cpp   write both
       gen_tunables.py tunables.tsv --check HEADER.h       exit 1 when the checked-in header is stale

The header (rts/kernel/tunable_ids.h, checked in) names each tunable's slot
(tn_NAME) and its place in the storage block (tn_at_NAME); the C++ file holds
the descriptor table and the block's initial contents. Words come first in the
block, then the file-name group, then the bytes. Slots given in the file are
fixed; the others take the free slots in the order of the file.
"""
import re
import sys
from pathlib import Path

SLOTS = 113
T_INT, T_BOOL, T_STRING = 0x1, 0x2, 0x4
F_POWER, F_CHAR, F_BITS, F_ARRAY, F_HIDDEN = 0x100, 0x200, 0x10000, 0x2000000, 0x4000000
KINDS = {   # kind -> (flags, size of one element in the block, or 0 for none of its own)
    "bool": (T_BOOL, 1),
    "int": (T_INT, 4),
    "string": (T_STRING, 4),
    "char": (T_STRING | F_CHAR, 1),
    "bit": (T_BOOL | F_BITS, 0),
    "bits2": (T_INT | F_BITS, 0),
    "bytes": (T_BOOL | F_HIDDEN, 1),
    "word": (T_INT | F_HIDDEN, 4),
}
IDENT = re.compile(r"[a-z_][a-z0-9_]*$")
GROUP = "filename"
GROUP_SIZE = 4


def fail(msg):
    sys.exit(f"gen_tunables: {msg}")


def number(text, where):
    try:
        value = int(text, 0)
    except ValueError:
        fail(f"{where}: bad number {text!r}")
    if not 0 <= value <= 0xFFFFFFFF:
        fail(f"{where}: {text} is not an unsigned 32-bit value")
    return value


def initial_of(text, kind, where):
    if kind == "bytes":
        values = [number(v, where) for v in text.split(",")]
        if any(v > 255 for v in values):
            fail(f"{where}: a byte above 255")
        return values
    if len(text) == 3 and text[0] == text[2] == "'":
        return ord(text[1])
    return number(text, where)


def load(path):
    rows = []
    for lineno, raw in enumerate(Path(path).read_text().splitlines(), 1):
        if not raw.strip() or raw.lstrip().startswith("#"):
            continue
        where = f"{path}:{lineno}"
        cols = raw.split("\t")
        if len(cols) != 10:
            fail(f"{where}: want 10 tab-separated columns, got {len(cols)}")
        slot, name, kind, mn, mx, step, count, rule, initial, place = cols
        hidden = name.startswith("~")
        ident = name[1:] if hidden else name
        if not IDENT.match(ident):
            fail(f"{where}: bad name {name!r}")
        if kind not in KINDS:
            fail(f"{where}: unknown kind {kind!r}")
        if hidden != (kind in ("bytes", "word")):
            fail(f"{where}: only bytes and word slots are hidden, and they always are")
        if rule not in ("-", "power"):
            fail(f"{where}: unknown rule {rule!r}")
        if place != "-" and not re.match(rf"{GROUP}\.[0-{GROUP_SIZE - 2}]$", place):
            fail(f"{where}: bad place {place!r}")
        if place != "-" and KINDS[kind][1] != 1:
            fail(f"{where}: only one-byte tunables join the {GROUP} group")
        row = {
            "slot": None if slot == "-" else number(slot, where),
            "ident": ident, "hidden": hidden, "kind": kind,
            "min": number(mn, where), "max": number(mx, where), "step": number(step, where),
            "count": None if count == "-" else number(count, where),
            "power": rule == "power", "initial": initial_of(initial, kind, where),
            "place": None if place == "-" else int(place.split(".")[1]),
        }
        if row["step"] == 0 and kind not in ("bit", "bits2"):
            fail(f"{where}: a step of 0")
        if kind in ("bit", "bits2") and row["count"] is not None:
            fail(f"{where}: a bit-field is never an array")
        rows.append(row)
    idents = [r["ident"] for r in rows]
    if len(set(idents)) != len(idents):
        fail(f"{path}: a name is listed twice")
    return rows


def assign_slots(rows):
    taken = {}
    for r in rows:
        if r["slot"] is not None:
            if r["slot"] >= SLOTS or r["slot"] in taken:
                fail(f"slot {r['slot']} of {r['ident']} is out of range or taken twice")
            taken[r["slot"]] = r
    free = (s for s in range(SLOTS) if s not in taken)
    for r in rows:
        if r["slot"] is None:
            r["slot"] = next(free, None)
            if r["slot"] is None:
                fail(f"no free slot left for {r['ident']}")
            taken[r["slot"]] = r
    return taken


def lay_out(rows, by_slot):
    block = bytearray()
    words = [r for r in rows if KINDS[r["kind"]][1] == 4]
    group = sorted((r for r in rows if r["place"] is not None), key=lambda r: r["place"])
    singles = [r for r in rows if KINDS[r["kind"]][1] == 1 and r["place"] is None]
    if [r["place"] for r in group] != list(range(len(group))):
        fail(f"the {GROUP} group has a gap or a repeat")

    def put(r, size):
        r["offset"] = len(block)
        n = (r["count"] or 0) + 1
        values = r["initial"] if isinstance(r["initial"], list) else [r["initial"]] * n
        if len(values) > n:
            fail(f"{r['ident']}: more initial bytes than elements")
        values = values + [0] * (n - len(values))
        for v in values:
            if size == 1 and v > 255:
                fail(f"{r['ident']}: initial value {v} does not fit a byte")
            block.extend(v.to_bytes(size, "little"))

    for r in words:
        put(r, 4)
    group_at = len(block)
    for r in group:
        put(r, 1)
    block.extend(b"\0" * (GROUP_SIZE - len(group)))
    for r in singles:
        put(r, 1)
    while len(block) % 4:
        block.append(0)
    for r in rows:
        if KINDS[r["kind"]][1] == 0:   # a bit-field lives in a byte of its parent
            parent = by_slot.get(r["min"])
            if parent is None or parent["kind"] != "bytes" or r["max"] > parent["count"]:
                fail(f"{r['ident']}: its parent slot {r['min']} has no byte {r['max']}")
            if r["step"] > (7 if r["kind"] == "bit" else 6):
                fail(f"{r['ident']}: bit {r['step']} does not fit the byte")
            r["offset"] = parent["offset"] + r["max"]
            if block[r["offset"]] >> r["step"] & (1 if r["kind"] == "bit" else 3) != r["initial"]:
                fail(f"{r['ident']}: its initial value disagrees with its parent's byte")
    return block, group_at


def flags_of(r):
    f = KINDS[r["kind"]][0]
    if r["power"]:
        f |= F_POWER
    if r["count"] is not None:
        f |= F_ARRAY
    return f


def header(rows, block, group_at):
    out = ["// Generated by tools/gen_tunables.py from tools/tunables.tsv. Do not edit.",
           "// The slot and the place in the storage block of every tunable.",
           "#pragma once", "#include <stdint.h>", "",
           "enum : uint32_t {",
           f"    rt_tunable_slots = {SLOTS},",
           f"    rt_tunable_block_size = {len(block)},",
           f"    rt_tunable_{GROUP}_group = {group_at},   // the file-name settings, {GROUP_SIZE} bytes",
           "};", "", "enum rt_tunable_slot : uint32_t {"]
    out += [f"    tn_{r['ident']} = {r['slot']}," for r in sorted(rows, key=lambda r: r["slot"])]
    out += ["};", "", "// Offsets in the storage block (a bit-field's: the byte that holds it).", "enum : uint32_t {"]
    out += [f"    tn_at_{r['ident']} = {r['offset']}," for r in sorted(rows, key=lambda r: r["offset"])]
    out += ["};", ""]
    return "\n".join(out)


def table(rows, by_slot, block):
    out = ["// Generated by tools/gen_tunables.py from tools/tunables.tsv. Do not edit.",
           '#include "kernel/tunables.h"', "", 'extern "C" {',
           "alignas(4) uint8_t rt_tunables_block[rt_tunable_block_size] = {"]
    for i in range(0, len(block), 16):
        out.append("    " + " ".join(f"{b:#04x}," for b in block[i:i + 16]))
    out += ["};", "", "const rt_tunable rt_tunable_table[rt_tunable_slots] = {"]
    for s in range(SLOTS):
        r = by_slot.get(s)
        if r is None:
            out.append(f"    {{}},   // {s}: empty")
            continue
        name = "nullptr" if r["hidden"] else f'"{r["ident"]}"'
        out.append(f"    {{{name}, {flags_of(r):#x}, {r['offset']}, {r['min']}u, {r['max']}u, {r['step']}u, "
                   f"{r['count'] or 0}}},   // {s}" + (f": {r['ident']}" if r["hidden"] else ""))
    out += ["};", "}", ""]
    return "\n".join(out)


def write(path, text):
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    if path.exists() and path.read_text() == text:
        return          # keep the timestamp: no rebuild when nothing changed
    path.write_text(text)


def main():
    args = sys.argv[1:]
    if len(args) != 3:
        fail("usage: gen_tunables.py tunables.tsv HEADER.h OUTPUT.cpp | tunables.tsv --check HEADER.h")
    rows = load(args[0])
    by_slot = assign_slots(rows)
    block, group_at = lay_out(rows, by_slot)
    text = header(rows, block, group_at)
    if args[1] == "--check":
        if Path(args[2]).read_text() != text:
            sys.exit(f"gen_tunables: {args[2]} is not what tools/tunables.tsv gives; run the generator")
        return
    write(args[1], text)
    write(args[2], table(rows, by_slot, block))


if __name__ == "__main__":
    main()
