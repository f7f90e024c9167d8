#!/usr/bin/env python3
"""Writes the generated-code fixtures given as direct lists: one per
relocation type, the "$DEFAULT$" rule, and the broken files."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools"))
from gen_gnt import CODE, DATA, HEADER, MAGIC, Gnt  # noqa: E402

RET_42 = bytes.fromhex("b82a000000c3")   # mov $42, %eax; ret


def base(code=RET_42, entry="LISTED"):
    """A program of one code section with one entry, its record and header."""
    g = Gnt()
    g.section(".text", CODE, code)
    g.layout()
    g.symbol(entry, g.sections[0].vaddr, 1)
    g.program([entry])
    return g


def relocations():
    """A data section of words with one relocation each, of every type, against
    a symbol of the code section (index 0) and the external "GNT_TARGET"."""
    out = {}
    for kind, initial in ((6, 0x10), (17, 0x10), (10, 0x10), (20, 0), (29, 0x55), (33, 0x10), (129, 0x48000001),
                          (131, 0x11110000), (132, 0x11110000), (133, 0x10)):
        for target in ("section", "external"):
            g = Gnt()
            g.section(".text", CODE, RET_42)
            word = struct.pack(">I" if kind in (10, 129) else "<I", initial)
            data = g.section(".data", DATA, word + bytes(12))
            g.layout()
            code_symbol = g.symbol(".text", g.sections[0].vaddr, 1, cls=3)
            external = g.symbol("GNT_TARGET", 0, 0)
            g.symbol("WORD", data.vaddr, 2)
            g.symbol("RELOC", g.sections[0].vaddr, 1)
            data.relocs.append((data.vaddr, code_symbol if target == "section" else external, kind))
            g.program(["RELOC"])
            out["reloc_%d_%s" % (kind, target)] = g
    return out


def broken():
    out = {}
    g = base(); g.head["sections"] = 10; out["ten_sections"] = g
    g = base(); g.head["machine"] = 0x014C; out["other_machine"] = g
    g = base(); g.sections[-1].data[4:12] = b"_CJA_RGH"; out["other_flavour"] = g
    g = base(); g.sections[-1].data[4:12] = b"XXXXXXXX"; out["no_magic"] = g
    g = base(); g.sections[-1].relocs[0] = (g.sections[-1].relocs[0][0], 0, 7); out["type_7"] = g
    g = base(); g.truncate = 30; out["short"] = g
    # a relocation whose four bytes end past its section
    g = base(); s = g.sections[1]; s.relocs.append((s.vaddr + len(s.data) - 2 + 16 - (len(s.data) % 16 or 16), 0, 6)); out["place_past_end"] = g
    g = base(); s = g.sections[1]; s.relocs.append((s.vaddr - 4, 0, 6)); out["place_before_start"] = g
    g = base(); s = g.sections[1]; s.relocs.append((s.vaddr, 999, 6)); out["symbol_index"] = g
    g = base(); g.symbols[0].name = "A_LONG_ENTRY_NAME"; g.symbols[0].string_offset = 0x7FFFFFF0; out["string_offset"] = g
    g = base(); g.string_size = 0x7FFFFFF0; out["string_size"] = g
    g = base(); g.sections[0].over["raw_offset"] = 0xFFFFFFF0; out["raw_offset"] = g
    g = base(); g.sections[0].over["raw_size"] = 0x7FFFFFFF; out["raw_size"] = g
    g = base(); g.sections[0].over["raw_size"] = 0xFFFFFFFF; g.sections[0].over["raw_offset"] = 1; out["raw_size_wraps"] = g
    g = base(); s = g.sections[1]; s.characteristics |= 0x20000000; s.extended = True; s.over["extended_count"] = 0x7FFFFFFF; out["extended_count"] = g
    g = base(); g.head["symbol_count"] = 0x10000000; out["symbol_count"] = g
    g = base(); g.head["symbol_offset"] = 0xFFFFFFF0; out["symbol_offset"] = g
    g = base(); g.sections[1].over["reloc_offset"] = 0xFFFFFFFA; out["reloc_offset"] = g
    g = base(); g.sections[-1].characteristics = DATA; out["no_header_section"] = g
    return out


def listings():
    """Entry-name lists: names of 30 and 31 characters, a name pointer that
    leaves the image, and a list that runs to the image's end unterminated."""
    out = {}
    g = Gnt()
    g.section(".text", CODE, RET_42)
    g.layout()
    g.symbol("NAMES", g.sections[0].vaddr, 1)
    g.program(["FIRST", "T" * 30, "U" * 31, "AFTER"])
    out["names"] = g
    g = base(); struct.pack_into("<I", g.sections[1].data, 0, 0x7FFFFFF0); out["bad_pointer"] = g
    # the record's list runs unterminated to the last byte of the image
    g = Gnt()
    text = g.section(".text", CODE, RET_42)
    head = g.section(".kqhead", HEADER, bytes(4) + MAGIC)
    desc = g.section(".kqdesc", DATA, bytes(0x6C) + b"NNNN")
    g.layout()
    record = g.symbol(".kqdesc", desc.vaddr, 3, cls=3)
    g.symbol("NAMES", text.vaddr, 1)
    struct.pack_into("<I", desc.data, 0, desc.vaddr + 0x6C)
    desc.relocs.append((desc.vaddr, record, 6))
    struct.pack_into("<I", head.data, 0, desc.vaddr)
    head.relocs.append((head.vaddr, record, 6))
    out["unterminated"] = g
    return {"listing_" + k: v for k, v in out.items()}


def main(directory):
    os.makedirs(directory, exist_ok=True)
    files = {"listed": base(), "typed": None}
    g = base(); g.symbols[0].type = 1; files["typed"] = g
    # "$DEFAULT$": a static symbol in the code section at offset 6; the file's name is no entry
    g = Gnt()
    g.section(".text", CODE, RET_42 + bytes.fromhex("b807000000c3"))
    g.layout()
    g.symbol("OTHER", g.sections[0].vaddr, 1)
    g.symbol("$DEFAULT$", g.sections[0].vaddr + 6, 1, cls=3)
    g.program(["OTHER"])
    files["defaulted"] = g
    g = Gnt()
    g.section(".text", CODE, RET_42)
    g.layout()
    g.symbol("OTHER2", g.sections[0].vaddr, 1)
    g.program(["OTHER2"])
    files["undefaulted"] = g
    files.update(relocations())
    files.update(listings())
    files.update({"broken_" + k: v for k, v in broken().items()})
    for name, g in files.items():
        g.write(os.path.join(directory, name + ".gnt"))


if __name__ == "__main__":
    main(sys.argv[1])
