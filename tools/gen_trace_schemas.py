#!/usr/bin/env python3
"""Generate the trace-event schema table and the names of the trace events
and API routine numbers from tools/trace_schemas.tsv.

usage: gen_trace_schemas.py trace_schemas.tsv OUTPUT.cpp HEADER.h

OUTPUT.cpp defines the tables that kernel/trace_schemas.h declares; HEADER.h
names every event (rt_event_<name>) and API routine number (rt_api_<name>).
A bad event number, sub-event, code, name or repeat stops the build, and so
does a schema row whose event or API routine has no name.
"""
import re
import sys
from pathlib import Path

FIRST, LAST = 0x2C, 0xFB
FIXED_VECTORS = {0x2C: 62, 0x2D: 62}
MAX_CODES = 14
CODE = re.compile(r"^(\d+)([szn]*)$")
BITS = {"s": 0x8000, "z": 0x4000, "n": 0x2000}
TYPED = 0x80000000
API_EVENTS = (0x38, 0x39)   # their sub-event is the API routine's number
NAME = re.compile(r"^[a-z][a-z0-9_]*$")


def fail(msg):
    sys.exit(f"gen_trace_schemas: {msg}")


def parse_codes(text, where):
    if text == "-":
        return []
    out = []
    for part in text.split(","):
        m = CODE.match(part.strip())
        if not m:
            fail(f"{where}: bad code {part!r}")
        kind = int(m.group(1))
        if not 1 <= kind <= 52:
            fail(f"{where}: argument type {kind} outside 1-52")
        suffix = m.group(2)
        if len(set(suffix)) != len(suffix):
            fail(f"{where}: repeated suffix in {part!r}")
        out.append(kind | sum(BITS[c] for c in suffix))
    if len(out) > MAX_CODES:
        fail(f"{where}: {len(out)} codes, at most {MAX_CODES}")
    return out


def parse_subs(text, where):
    m = re.match(r"^(\d+)(?:-(\d+))?$", text)
    if not m:
        fail(f"{where}: bad sub-event {text!r}")
    lo = int(m.group(1))
    hi = int(m.group(2) or lo)
    if hi < lo:
        fail(f"{where}: empty range {text!r}")
    return range(lo, hi + 1)


def add_name(table, number, name, where, kind):
    if not NAME.match(name):
        fail(f"{where}: bad {kind} name {name!r}")
    if name in table.values():
        fail(f"{where}: {kind} name {name} listed twice")
    if any(n & ~TYPED == number & ~TYPED for n in table):
        fail(f"{where}: {kind} {number:#x} named twice")
    table[number] = name


def parse_number(text, where, kind):
    try:
        number = int(text, 0)
    except ValueError:
        fail(f"{where}: bad {kind} number {text!r}")
    if not 0 <= number <= 0xFFFFFFFF:
        fail(f"{where}: {kind} number {text} outside 32 bits")
    return number


def load(path):
    single, vectors, record = {}, {}, {}
    events, routines = {}, {}
    for lineno, raw in enumerate(Path(path).read_text().splitlines(), 1):
        if not raw.strip() or raw.lstrip().startswith("#"):
            continue
        cols = raw.split("\t")
        if len(cols) != 4:
            fail(f"{path}:{lineno}: want 4 tab-separated columns, got {len(cols)}")
        event, sub, codes, _ = (c.strip() for c in cols)
        where = f"{path}:{lineno}"
        if event in ("event", "routine"):
            add_name(events if event == "event" else routines, parse_number(sub, where, event), codes, where, event)
            continue
        codes = parse_codes(codes, where)
        if event == "record":
            for s in parse_subs(sub, where):
                if s > 2 or s in record:
                    fail(f"{where}: record schema {s} outside 0-2 or repeated")
                if not codes or codes[0] != (27 | 0x8000):
                    fail(f"{where}: a record schema begins with type 27 on the same argument (27s)")
                record[s] = codes
            continue
        try:
            number = int(event, 16)
        except ValueError:
            fail(f"{where}: bad event {event!r}")
        if not FIRST <= number <= LAST:
            fail(f"{where}: event {event} outside 0x2C-0xFB")
        if sub == "-":
            if number in single or number in vectors:
                fail(f"{where}: event {event} listed twice")
            single[number] = codes
            continue
        if number in single:
            fail(f"{where}: event {event} has one schema and a vector")
        vec = vectors.setdefault(number, {})
        for s in parse_subs(sub, where):
            if s in vec:
                fail(f"{where}: event {event} sub-event {s} listed twice")
            if number in FIXED_VECTORS and s >= FIXED_VECTORS[number]:
                fail(f"{where}: event {event} has {FIXED_VECTORS[number]} sub-events")
            vec[s] = codes
    if sorted(record) != [0, 1, 2]:
        fail(f"{path}: the record schemas 0, 1 and 2 must all be listed")
    named = {number & ~TYPED for number in events}
    for number in sorted(set(single) | set(vectors)):
        if number not in named:
            fail(f"{path}: event 0x{number:02X} has a schema but no name")
    for number in API_EVENTS:
        for s in sorted(vectors.get(number, {})):
            if s not in routines:
                fail(f"{path}: API routine {s} of event 0x{number:02X} has no name")
    return (single, vectors, record), events, routines


def names_header(events, routines):
    out = ["// Generated by tools/gen_trace_schemas.py from tools/trace_schemas.tsv: do not edit.",
           "// The run-time's own trace events (bit 31: typed) and the numbers of the",
           "// API routines that the API events carry as sub-event, by name.",
           "#pragma once", "#include <stdint.h>", "",
           "enum rt_trace_event_number : uint32_t {"]
    out += [f"    rt_event_{name} = 0x{number:X}," for number, name in sorted(events.items())]
    out += ["};", "", "enum rt_api_routine : uint32_t {"]
    out += [f"    rt_api_{name} = {number}," for number, name in sorted(routines.items())]
    out += ["};", ""]
    return "\n".join(out)


def schema(codes):
    return "{{" + ", ".join(f"0x{c:04X}" for c in codes) + "}}" if codes else "{{0}}"


def generate(single, vectors, record):
    out = ["// Generated by tools/gen_trace_schemas.py from tools/trace_schemas.tsv. Do not edit.",
           '#include "kernel/trace_schemas.h"', "", "namespace {"]
    for number, codes in sorted(single.items()):
        out.append(f"const rt_trace_schema single_{number:02X}[1] = {{{schema(codes)}}};")
    lengths = {}
    for number, vec in sorted(vectors.items()):
        length = FIXED_VECTORS.get(number, max(vec) + 1)
        lengths[number] = length
        out.append(f"const rt_trace_schema vector_{number:02X}[{length}] = {{")
        out += [f"    {schema(vec.get(s, []))},   // {s}" for s in range(length)]
        out.append("};")
    out += ["} // namespace", ""]
    out.append(f"const rt_trace_schema_entry rt_trace_schemas[rt_trace_schema_events] = {{")
    for number in range(FIRST, LAST + 1):
        if number in single:
            out.append(f"    {{0, single_{number:02X}}},   // 0x{number:02X}")
        elif number in vectors:
            out.append(f"    {{{lengths[number]}, vector_{number:02X}}},   // 0x{number:02X}")
        else:
            out.append(f"    {{0, nullptr}},   // 0x{number:02X}")
    out += ["};", "", "const rt_trace_schema rt_trace_record_schemas[3] = {"]
    out += [f"    {schema(record[s])}," for s in range(3)]
    out += ["};", ""]
    return "\n".join(out)


def write(path, text):
    out = Path(path)
    out.parent.mkdir(parents=True, exist_ok=True)
    if out.exists() and out.read_text() == text:
        return
    out.write_text(text)


def main():
    if len(sys.argv) != 4:
        fail("usage: gen_trace_schemas.py trace_schemas.tsv OUTPUT.cpp HEADER.h")
    schemas, events, routines = load(sys.argv[1])
    write(sys.argv[2], generate(*schemas))
    write(sys.argv[3], names_header(events, routines))


if __name__ == "__main__":
    main()
