#!/usr/bin/env python3
"""Expand tools/gencode_entries.tsv into the register entries of generated code.

usage: gen_gencode_entries.py TABLE EXPORTS OUTDIR     write the outputs below
       gen_gencode_entries.py TABLE EXPORTS --export-rows   print the export-table rows
       gen_gencode_entries.py TABLE EXPORTS --report        print the binding counts

Outputs (into OUTDIR):
  gencode_entries.S       the entries, each calling its routine (or the pending raiser)
  gencode_routines.h      prototypes of the routines the entries call, and their export aliases
  gencode_pending.inc     the entries whose routine is not built yet, and aliases of the
                          exported names of such routines (included by rts/gencode/entry_pending.cpp)
  gencode_entries_mock.S  a copy of the entries calling recording mocks (tests only)
  gencode_entry_rows.cpp  one row per entry, for the tests
"""
import re
import sys
from pathlib import Path

REGISTERS = ("EAX", "EBX", "ECX", "EDX", "ESI", "EDI", "EBP", "ECX.lo", "ECX.hi")
PRESETS = ("-", "EBX=0", "EBX=ECX", "EDX=20", "ECX=20")
RESULTS = ("none", "eax", "flags", "doubled", "edx", "ebx")
RETURNS = {"eax": "uint32_t", "edx:eax": "uint64_t", "none": "void"}
STATUSES = ("pending", "built")
C_TYPES = {"ESI": "uint8_t*", "EDI": "uint8_t*", "EBP": "char*"}   # the frame pointer is walked as bytes; the others are uint32_t
FAMILIES = [f"{n:02d}" for n in range(1, 87)] + [f"a{n}" for n in range(1, 10)] + [f"b{n}" for n in range(0, 7)]
ENTRY_NAME = re.compile(r"^_kQ[0-9ab][0-9][0-9][0-9]$")
PENDING = "gencode_routine_pending"
FRAME_WORK_AREA = -0x1C       # frame word holding W, the end of the work area
SAVE_EBX, SAVE_EDX = -16, -12  # save words, relative to W


def fail(msg):
    sys.exit(f"gen_gencode_entries: {msg}")


class Shape:
    def __init__(self, preset, args, save, edx_kept, reload, result):
        self.preset, self.args, self.save = preset, args, save
        self.edx_kept, self.reload, self.result = edx_kept, reload, result

    def key(self):
        return (tuple(self.args), self.save, self.edx_kept, self.reload, self.result)


class Entry:
    def __init__(self, code, shape, swap, where):
        self.code, self.shape, self.swap, self.where = code, shape, swap, where
        self.routine = None

    @property
    def family(self):
        return self.code[:2]

    @property
    def member(self):
        return int(self.code[2:])

    @property
    def keeps_ebx(self):   # entries that change EBX on their way in put it back
        return self.swap or self.shape.preset in ("EBX=0", "EBX=ECX")


class Routine:
    def __init__(self, code, symbol, ret, status, names, direct, where):
        self.code, self.symbol, self.ret, self.status = code, symbol, ret, status
        self.names, self.direct, self.where = names, direct, where
        self.entries = []
        self.index = None

    @property
    def pending(self):
        return self.status == "pending"

    @property
    def target(self):
        return PENDING if self.pending else self.symbol


class Table:
    def __init__(self):
        self.families = {}      # family -> (count, where)
        self.entries = {}       # code -> Entry
        self.groups = []        # (codes, where)
        self.routines = {}      # code -> Routine
        self.own_export_count = None


def parse_names(tok, where):
    if tok == "-":
        return []
    names = tok.split(",")
    for n in names:
        if not re.match(r"^_tMc[0-9a-z]+$", n):
            fail(f"{where}: bad export name {n!r}")
    return names


def load(path):
    t = Table()
    pending_swaps = []
    for lineno, raw in enumerate(Path(path).read_text().splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        where = f"{path}:{lineno}"
        cols = line.split()
        kind = cols[0]
        if kind == "family":
            if len(cols) != 3 or cols[1] not in FAMILIES or not cols[2].isdigit():
                fail(f"{where}: want 'family FF COUNT'")
            if cols[1] in t.families:
                fail(f"{where}: family {cols[1]} listed twice")
            t.families[cols[1]] = (int(cols[2]), where)
        elif kind == "shape":
            if len(cols) < 9:
                fail(f"{where}: want 'shape FF PRESET ARGS SAVE EDX RELOAD RESULT MEMBERS...'")
            fam, preset, args, save, edx, reload, result = cols[1:8]
            if fam not in t.families:
                fail(f"{where}: shape before its family line")
            if preset not in PRESETS:
                fail(f"{where}: bad preset {preset!r}")
            args = args.split(",")
            for a in args:
                if a not in REGISTERS:
                    fail(f"{where}: bad argument register {a!r}")
            if save not in ("-", "save") or edx not in ("-", "kept") or reload not in ("-", "reload"):
                fail(f"{where}: SAVE, EDX and RELOAD are '-' or save / kept / reload")
            if result not in RESULTS:
                fail(f"{where}: bad result {result!r}")
            shape = Shape(preset, args, save == "save", edx == "kept", reload == "reload", result)
            check_shape(shape, where)
            for m in cols[8:]:
                add_entry(t, fam, m, shape, False, where)
        elif kind == "swap":
            if len(cols) < 3 or cols[1] not in t.families:
                fail(f"{where}: want 'swap FF MEMBERS...' after the family line")
            for m in cols[2:]:
                pending_swaps.append(add_entry(t, cols[1], m, None, True, where))
        elif kind == "group":
            if len(cols) < 3:
                fail(f"{where}: a group has at least two entries")
            t.groups.append((cols[1:], where))
        elif kind == "routine":
            if len(cols) != 6:
                fail(f"{where}: want 'routine CODE SYMBOL RETURN STATUS NAMES'")
            add_routine(t, cols[1], cols[2], cols[3], cols[4], parse_names(cols[5], where), False, where)
        elif kind == "direct":
            if len(cols) != 5:
                fail(f"{where}: want 'direct CODE SYMBOL STATUS NAMES'")
            add_routine(t, cols[1], cols[2], "eax", cols[3], parse_names(cols[4], where), True, where)
        elif kind == "check":
            if len(cols) != 3 or cols[1] != "own-export" or not cols[2].isdigit():
                fail(f"{where}: want 'check own-export COUNT'")
            t.own_export_count = int(cols[2])
        else:
            fail(f"{where}: unknown line kind {kind!r}")
    for e in pending_swaps:     # a swap continues as the member one lower
        prev = t.entries.get(f"{e.family}{e.member - 1:02d}")
        if prev is None or prev.swap or prev.shape.preset != "-":
            fail(f"{e.where}: swap entry {e.code} has no plain member one lower")
        if "ECX" not in prev.shape.args or "EBX" not in prev.shape.args:
            fail(f"{e.where}: swap entry {e.code} continues as {prev.code}, which does not take ECX and EBX")
        e.shape = prev.shape
    return t


def check_shape(s, where):
    if len(s.args) != len(set(s.args)):
        fail(f"{where}: an argument register is listed twice")
    if ("ECX.lo" in s.args) != ("ECX.hi" in s.args) or ("ECX" in s.args and "ECX.lo" in s.args):
        fail(f"{where}: ECX is passed whole or as both halves")
    if "ECX.lo" in s.args and s.args.index("ECX.lo") + 1 != s.args.index("ECX.hi"):
        fail(f"{where}: the high half of ECX follows its low half")
    if s.reload and (s.edx_kept or s.result in ("edx", "ebx")):
        fail(f"{where}: a reload sets EBX and EDX; it cannot also keep EDX or take a result there")
    if s.edx_kept and s.result == "edx":
        fail(f"{where}: EDX is kept or takes the result, not both")
    if s.preset in ("EBX=0", "EBX=ECX") and (s.result == "ebx" or s.reload):
        fail(f"{where}: an entry presetting EBX restores it, so its result cannot go there")


def add_entry(t, fam, member, shape, swap, where):
    if not re.match(r"^[0-9][0-9]$", member) or member == "00":
        fail(f"{where}: bad member {member!r}")
    code = fam + member
    if code in t.entries:
        fail(f"{where}: entry {code} listed twice (also {t.entries[code].where})")
    e = Entry(code, shape, swap, where)
    t.entries[code] = e
    return e


def add_routine(t, code, symbol, ret, status, names, direct, where):
    if code in t.routines:
        fail(f"{where}: routine {code} listed twice")
    if not re.match(r"^[a-z_][a-z0-9_]*$", symbol):
        fail(f"{where}: bad symbol {symbol!r}")
    if ret not in RETURNS:
        fail(f"{where}: return is eax, edx:eax or none")
    if status not in STATUSES:
        fail(f"{where}: status is pending or built")
    t.routines[code] = Routine(code, symbol, ret, status, names, direct, where)


def bind(t):
    """Check the table and tie every entry to its routine."""
    # family counts and the total
    counted = {}
    for e in t.entries.values():
        if e.family not in t.families:
            fail(f"{e.where}: entry {e.code} has no family line")
        counted[e.family] = counted.get(e.family, 0) + 1
    for fam, (count, where) in t.families.items():
        if counted.get(fam, 0) != count:
            fail(f"{where}: family {fam} has {counted.get(fam, 0)} entries, its line says {count}")
    if len(t.entries) != 953:
        fail(f"the table has {len(t.entries)} entries, not 953")

    # presets continue as the member one higher, with its shape
    def base(e, seen=()):
        if e.shape.preset != "-":
            nxt = t.entries.get(f"{e.family}{e.member + 1:02d}")
            if nxt is None or nxt.swap or nxt.shape.preset != "-":
                fail(f"{e.where}: preset entry {e.code} has no plain member one higher")
            if nxt.shape.key() != e.shape.key():
                fail(f"{e.where}: preset entry {e.code} differs from {nxt.code} in more than its preset")
            return nxt
        if e.swap:
            return t.entries[f"{e.family}{e.member - 1:02d}"]
        return e

    # sharing groups name existing plain entries, each in one group only
    group_of = {}
    for codes, where in t.groups:
        for c in codes:
            e = t.entries.get(c)
            if e is None:
                fail(f"{where}: group names {c}, which is not an entry")
            if base(e) is not e:
                fail(f"{where}: group member {c} is a preset or swap entry; it takes its neighbour's routine")
            if c in group_of:
                fail(f"{where}: entry {c} is in two groups")
            group_of[c] = codes
        owners = [c for c in codes if c in t.routines]
        if len(owners) != 1:
            fail(f"{where}: group {' '.join(codes)} needs exactly one routine line (has {len(owners)})")

    for e in t.entries.values():
        b = base(e)
        code = b.code
        if code in group_of:
            code = next(c for c in group_of[code] if c in t.routines)
        r = t.routines.get(code)
        if r is None or r.direct:
            fail(f"{e.where}: entry {e.code} reaches routine {code}, which has no routine line")
        e.routine = r
        r.entries.append(e)
    for r in t.routines.values():
        if not r.direct and not r.entries:
            fail(f"{r.where}: routine {r.code} is reached by no entry")
        if r.direct and r.code in t.entries:
            fail(f"{r.where}: direct routine {r.code} has the code of an entry")
        if r.ret == "none" and any(e.shape.result != "none" for e in r.entries):
            fail(f"{r.where}: routine {r.code} returns nothing, but an entry reaching it reads EAX")
        reached = {e.code for e in r.entries}
        for n in r.names:
            if not r.direct and n[4:] not in reached:
                fail(f"{r.where}: export name {n} is not the code of an entry reaching routine {r.code}")
            if r.direct and n != "_tMc" + r.code:
                fail(f"{r.where}: a direct routine is exported under its own code")
        kinds = {tuple(C_TYPES.get(a, "uint32_t") for a in e.shape.args) for e in r.entries}
        if len(kinds) > 1:
            fail(f"{r.where}: the entries reaching routine {r.code} pass different arguments")
    names = [n for r in t.routines.values() for n in r.names]
    dup = {n for n in names if names.count(n) > 1}
    if dup:
        fail(f"export names given to two routines: {' '.join(sorted(dup))}")
    symbols = [r.symbol for r in t.routines.values()]
    dup = {s for s in symbols if symbols.count(s) > 1}
    if dup:
        fail(f"symbols given to two routines: {' '.join(sorted(dup))}")
    for i, r in enumerate(sorted(t.routines.values(), key=lambda r: r.code)):
        r.index = i


def own_export_count(t):
    return sum(1 for e in t.entries.values() if "_tMc" + e.code in e.routine.names)


def check_exports(t, path):
    kq, tmc = set(), {}
    for lineno, raw in enumerate(Path(path).read_text().splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        cols = line.split()
        if ENTRY_NAME.match(cols[0]) or cols[0].startswith("_tMc"):
            if len(cols) != 4 or cols[2] != "name" or cols[3] != "func":
                fail(f"{path}:{lineno}: {cols[0]} is exported by name as a function")
            if ENTRY_NAME.match(cols[0]):
                kq.add(cols[0])
            else:
                tmc[cols[0]] = lineno
    ours = {"_kQ" + c for c in t.entries}
    if kq != ours:
        missing, extra = sorted(ours - kq), sorted(kq - ours)
        fail(f"the entry names of {path} differ from the entry table: "
             f"missing {' '.join(missing[:10]) or '-'}; not entries {' '.join(extra[:10]) or '-'}")
    by_name = {n: r for r in t.routines.values() for n in r.names}
    for n, lineno in tmc.items():
        if n not in by_name:
            fail(f"{path}:{lineno}: {n} is the name of no routine of the entry table")
    return {n: by_name[n] for n in tmc}


# --- the entries in assembly -----------------------------------------------

def push_arg(reg, later):
    if reg == "ECX.hi":
        return ["pushl %ecx", "shrl $16, (%esp)"]
    if reg == "ECX.lo":
        if any(a.startswith("ECX") for a in later):
            fail("ECX is pushed after its low half was taken")
        return ["movzwl %cx, %ecx", "pushl %ecx"]
    return [f"pushl %{reg.lower()}"]


def entry_body(e, target):
    """The instructions of an entry that does not run on into its neighbour."""
    s = e.shape
    out = []

    def push(instrs):
        out.extend(instrs)
        out.append(".cfi_adjust_cfa_offset 4")

    if e.keeps_ebx:
        push(["pushl %ebx"])
        out.append(".cfi_rel_offset %ebx, 0")
    if s.preset == "EBX=0" and not e.swap:
        out.append("xorl %ebx, %ebx")
    elif s.preset == "EBX=ECX" and not e.swap:
        out.append("movl %ecx, %ebx")
    if e.swap:
        out += ["addl %ebx, %ecx", "negl %ebx"]
    if s.edx_kept:
        push(["pushl %edx"])
    args = s.args
    for i in range(len(args) - 1, -1, -1):
        push(push_arg(args[i], args[:i]))
    if s.save:   # every argument is on the stack now, so EAX is free
        out += [f"movl {FRAME_WORK_AREA:#x}(%ebp), %eax",
                f"movl %ebx, {SAVE_EBX}(%eax)", f"movl %edx, {SAVE_EDX}(%eax)"]
    out.append(f"call {target}")
    out += [f"addl ${4 * len(args)}, %esp", f".cfi_adjust_cfa_offset {-4 * len(args)}"]
    if s.result == "edx":
        out.append("movl %eax, %edx")
    elif s.result == "ebx":
        out.append("movl %eax, %ebx")
    if s.reload:
        out += [f"movl {FRAME_WORK_AREA:#x}(%ebp), %ecx",
                f"movl {SAVE_EBX}(%ecx), %ebx", f"movl {SAVE_EDX}(%ecx), %edx"]
    if s.edx_kept:
        out += ["popl %edx", ".cfi_adjust_cfa_offset -4"]
    if e.keeps_ebx:
        out += ["popl %ebx", ".cfi_adjust_cfa_offset -4", ".cfi_restore %ebx"]
    if s.result == "flags":
        out.append("testl %eax, %eax")
    elif s.result == "doubled":
        out.append("addl %eax, %eax")
    out.append("ret")
    return out


def asm_line(ins):
    mnemonic, _, operands = ins.partition(" ")
    return f"        {mnemonic:<7} {operands}".rstrip()


def falls_through(e):
    """EDX and ECX presets run on into the member placed after them."""
    return e.shape.preset in ("EDX=20", "ECX=20") and not e.swap


def emit_entries(t, label, target_of, hidden, header):
    lines = [header, "        .text"]
    codes = sorted(t.entries)
    targets = sorted({target_of(t.entries[c].routine) for c in codes})
    for sym in targets:
        lines.append(f"        .hidden {sym}")
    for i, c in enumerate(codes):
        e = t.entries[c]
        name = label(c)
        if i == 0 or not falls_through(t.entries[codes[i - 1]]):
            lines.append("        .p2align 3")
        lines.append(f"        .globl  {name}")
        if hidden:
            lines.append(f"        .hidden {name}")
        lines.append(f"        .type   {name}, @function")
        lines.append(f"{name}:")
        lines.append("        .cfi_startproc")
        if falls_through(e):
            nxt = codes[i + 1] if i + 1 < len(codes) else None
            if nxt != f"{e.family}{e.member + 1:02d}":
                fail(f"preset entry {c} is not placed before its member")
            reg = "%edx" if e.shape.preset == "EDX=20" else "%ecx"
            lines.append(f"        movl    $20, {reg}")
        else:
            for ins in entry_body(e, target_of(e.routine)):
                lines.append(asm_line(ins))
        lines.append("        .cfi_endproc")
        lines.append(f"        .size   {name}, .-{name}")
    lines.append("")
    lines.append('        .section .note.GNU-stack,"",@progbits')
    return "\n".join(lines) + "\n"


GENERATED = "Generated by tools/gen_gencode_entries.py from tools/gencode_entries.tsv. Do not edit."


def real_entries(t):
    return emit_entries(t, lambda c: "_kQ" + c, lambda r: r.target, False,
                        f"/* {GENERATED}\n   The register entries of generated code: each turns the registers into a\n"
                        "   stack call of its routine and puts the result where the caller reads it. */")


def mock_entries(t):
    text = emit_entries(t, lambda c: "gencode_mock_kQ" + c, lambda r: f"gencode_mock_r{r.index}", True,
                        f"/* {GENERATED}\n   The entries again, each routine replaced by a recording mock that\n"
                        "   notes its routine number in EAX and goes on to gencode_mock_enter. */")
    mocks = ["        .text", "        .hidden gencode_mock_enter"]
    for r in sorted(t.routines.values(), key=lambda r: r.index):
        if r.direct:
            continue
        m = f"gencode_mock_r{r.index}"
        mocks += [f"        .globl  {m}", f"        .hidden {m}", f"        .type   {m}, @function", f"{m}:",
                  f"        movl    ${r.index}, %eax", "        jmp     gencode_mock_enter", f"        .size   {m}, .-{m}"]
    note = '        .section .note.GNU-stack,"",@progbits\n'
    return text.replace(note, "\n".join(mocks) + "\n\n" + note)


# --- C++ outputs -------------------------------------------------------------

def prototype(r):
    entries = sorted(r.entries, key=lambda e: e.code)
    names = []
    for i, a in enumerate(entries[0].shape.args):
        regs = []
        for e in entries:
            reg = e.shape.args[i].lower().replace(".", "_")
            if reg not in regs:
                regs.append(reg)
        names.append(f"{C_TYPES.get(a, 'uint32_t')} {'_or_'.join(regs)}")
    params = ", ".join(names)
    return f"{RETURNS[r.ret]} {r.symbol}({params})"


def entry_note(r):
    parts = []
    for e in sorted(r.entries, key=lambda e: e.code):
        s = e.shape
        how = [s.preset] if s.preset != "-" and not e.swap else []
        if e.swap:
            how.append("swap")
        if s.save:
            how.append("save words")
        if s.reload:
            how.append("reload")
        if s.edx_kept:
            how.append("EDX kept")
        if s.result != "none":
            how.append({"eax": "EAX", "flags": "flags", "doubled": "EAX doubled",
                        "edx": "to EDX", "ebx": "to EBX"}[s.result])
        parts.append(f"_kQ{e.code}" + (f" ({', '.join(how)})" if how else ""))
    return ", ".join(parts)


def routines_header(t):
    out = [f"// {GENERATED}",
           "// The routines the register entries call: the arguments are the registers",
           "// of the entry, first argument first, each a 32-bit word (ESI, EDI and EBP",
           "// are addresses). A routine is defined under its hidden name; its exported",
           "// names are aliases, made by its GENCODE_EXPORTS_<symbol> line.",
           "#pragma once",
           "#include <stdint.h>",
           "",
           "// clang has no copy attribute: its aliases take the target's attributes from __typeof__.",
           "#if defined(__clang__)",
           "#define GENCODE_ALIAS_OF(target) __attribute__((alias(#target)))",
           "#else",
           "#define GENCODE_ALIAS_OF(target) __attribute__((alias(#target), copy(target)))",
           "#endif",
           "#define GENCODE_EXPORT_AS(name, target) \\",
           "    extern \"C\" __attribute__((visibility(\"default\"))) __typeof__(target) name GENCODE_ALIAS_OF(target);",
           "",
           'extern "C" {']
    fam = None
    for r in sorted(t.routines.values(), key=lambda r: r.code):
        if r.direct:
            continue
        if r.code[:2] != fam:
            fam = r.code[:2]
            out.append(f"\n// {fam}xx")
        out.append(f"// {entry_note(r)}{'; not built yet' if r.pending else ''}")
        out.append(f"__attribute__((visibility(\"hidden\"))) {prototype(r)};")
    out.append("}\n")
    out.append("// Export aliases, one line per routine that has exported names, placed after its definition.")
    for r in sorted(t.routines.values(), key=lambda r: r.code):
        if r.names:
            body = " ".join(f"GENCODE_EXPORT_AS({n}, {r.symbol})" for n in r.names)
            out.append(f"#define GENCODE_EXPORTS_{r.symbol} {body}")
    return "\n".join(out) + "\n"


def pending_inc(t, exported):
    out = [f"// {GENERATED}",
           "// Exported names of routines not built yet: aliases of the pending raiser."]
    for n in sorted(exported):
        if exported[n].pending:
            out.append(f"GENCODE_EXPORT_AS({n}, {PENDING})")
    codes = sorted(c for c, e in t.entries.items() if e.routine.pending)
    out.append("")
    out.append("// The entries whose routine is not built yet, by code.")
    out.append("extern const char gencode_pending_codes[][5] = {")
    for i in range(0, len(codes), 12):
        out.append("    " + " ".join(f'"{c}",' for c in codes[i:i + 12]))
    out.append('    "",')
    out.append("};")
    out.append(f"extern const unsigned gencode_pending_count = {len(codes)}u;")
    return "\n".join(out) + "\n"


def rows_cpp(t):
    reg = {"EAX": "reg_eax", "EBX": "reg_ebx", "ECX": "reg_ecx", "EDX": "reg_edx", "ESI": "reg_esi",
           "EDI": "reg_edi", "EBP": "reg_ebp", "ECX.lo": "reg_ecx_lo", "ECX.hi": "reg_ecx_hi"}
    preset = {"-": "preset_none", "EBX=0": "preset_ebx_zero", "EBX=ECX": "preset_ebx_ecx",
              "EDX=20": "preset_edx_20", "ECX=20": "preset_ecx_20"}
    codes = sorted(t.entries)
    out = [f"// {GENERATED}", '#include "gencode/entry_rows.h"', "", 'extern "C" {']
    for i in range(0, len(codes), 6):
        out.append(" ".join(f"void gencode_mock_kQ{c}(); void _kQ{c}();" for c in codes[i:i + 6]))
    out.append("}")
    out.append("")
    out.append("extern const entry_row entry_rows[] = {")
    for c in codes:
        e = t.entries[c]
        s, r = e.shape, e.routine
        args = ", ".join(reg[a] for a in s.args)
        out.append(f'    {{"{c}", gencode_mock_kQ{c}, _kQ{c}, {r.index}u, {preset["-" if e.swap else s.preset]}, '
                   f'{int(e.swap)}, result_{s.result}, {int(s.edx_kept)}, {int(s.save)}, {int(s.reload)}, '
                   f'{int(r.pending)}, {int(r.ret == "edx:eax")}, {len(s.args)}, {{{args}}}}},')
    out.append("};")
    out.append(f"extern const unsigned entry_row_count = {len(codes)}u;")
    return "\n".join(out) + "\n"


def export_rows(t):
    out = ["# gencode: the register entries of generated code and the slot routines",
           "# (rows made by tools/gen_gencode_entries.py --export-rows; the entry names",
           "# must match tools/gencode_entries.tsv)"]
    for c in sorted(t.entries):
        out.append(f"{'_kQ' + c:<27} -     name     func")
    for n in ("_tMc6001", "_tMc6009", "_tMc6013", "_tMc6501", "_tMc6601"):
        out.append(f"{n:<27} -     name     func")
    return "\n".join(out) + "\n"


def write(path, text):
    if path.exists() and path.read_text() == text:
        return          # keep timestamps: no rebuild when nothing changed
    path.write_text(text)


def main():
    argv = sys.argv[1:]
    if len(argv) != 3:
        fail("usage: gen_gencode_entries.py TABLE EXPORTS (OUTDIR | --export-rows | --report)")
    t = load(argv[0])
    bind(t)
    if argv[2] == "--export-rows":
        sys.stdout.write(export_rows(t))
        return
    exported = check_exports(t, argv[1])
    pending = [r for r in t.routines.values() if r.pending]
    own = own_export_count(t)
    if argv[2] == "--report":
        print(f"entries {len(t.entries)}, routines {len(t.routines)} "
              f"({sum(1 for r in t.routines.values() if r.direct)} direct), "
              f"pending {len(pending)}, entries pending "
              f"{sum(1 for e in t.entries.values() if e.routine.pending)}")
        print(f"entries calling _tMc + their own code: {own} (the table expects {t.own_export_count})")
        return
    if not pending and t.own_export_count is not None and own != t.own_export_count:
        fail(f"{own} entries call a routine exported under their own code, the table expects "
             f"{t.own_export_count}")
    out = Path(argv[2])
    out.mkdir(parents=True, exist_ok=True)
    write(out / "gencode_entries.S", real_entries(t))
    write(out / "gencode_entries_mock.S", mock_entries(t))
    write(out / "gencode_routines.h", routines_header(t))
    write(out / "gencode_pending.inc", pending_inc(t, exported))
    write(out / "gencode_entry_rows.cpp", rows_cpp(t))


if __name__ == "__main__":
    main()
