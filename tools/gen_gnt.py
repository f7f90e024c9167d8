#!/usr/bin/env python3
"""Writes generated-code (.gnt) files.

  gen_gnt.py object IN.o OUT.gnt [--descriptor NAME]
      from an i386 ELF relocatable object: its code, data and zero-filled
      sections, R_386_32 as type 6 and R_386_PC32 as type 20 (calls within
      one section are resolved here), common symbols as shared data, and a
      header section (characteristics 0x40) whose first word points to the
      symbol NAME (default "gnt_descriptor"), the program record, followed
      by "_KQ_GNT_".
  gen_gnt.py list SPEC.json OUT.gnt
      from direct lists of sections, symbols and relocations (see Gnt.from_spec);
      any header or table field may be given a wrong value, which is how
      broken files are written.

Layout: the 20-byte file header, 40 bytes a section, each section's raw
data, each section's 10-byte relocations, 18-byte symbols, the string
table (its own 32-bit size first).
"""
import json
import struct
import sys

MACHINE = 0x0339
CODE = 0x60000020
DATA = 0xC0000040
READ_ONLY = 0x40000040
ZERO = 0xC0000080
HEADER = 0x40
MAGIC = b"_KQ_GNT_"


class Section:
    def __init__(self, name, characteristics, data=b"", zero=0, vaddr=0):
        self.name = name
        self.characteristics = characteristics
        self.data = bytearray(data)
        self.zero = zero              # a zero-filled section's size (no raw data)
        self.vaddr = vaddr
        self.relocs = []              # (address, symbol index, type)
        self.extended = False         # count 0xFFFE, the real count in a first record
        self.over = {}                # raw_size, raw_offset, reloc_offset, reloc_count, extended_count

    def size(self):
        return self.zero if self.zero else len(self.data)


class Symbol:
    def __init__(self, name, value, section, cls=2, type_=0, aux=0):
        self.name = name
        self.value = value
        self.section = section
        self.cls = cls
        self.type = type_
        self.aux = aux
        self.string_offset = None     # a wrong offset into the string table


class Gnt:
    def __init__(self):
        self.sections = []
        self.symbols = []
        self.head = {"machine": MACHINE, "time": 0, "optional": 0, "characteristics": 0x0204}
        self.truncate = None
        self.string_size = None       # a wrong size word of the string table

    def section(self, *args, **kw):
        s = Section(*args, **kw)
        self.sections.append(s)
        return s

    def symbol(self, *args, **kw):
        index = sum(1 + s.aux for s in self.symbols)
        self.symbols.append(Symbol(*args, **kw))
        return index

    def program(self, names, code_section=0, extra_fields=b""):
        """Adds a data section holding the program record and its entry names,
        and the header section that points to it; answers the data section."""
        names_bytes = b"".join(n.encode() + b"\0" for n in names) + b"\0"
        record = bytearray(0x6C)
        record[: len(extra_fields)] = extra_fields
        data = self.section(".kqdesc", DATA, bytes(record) + names_bytes)
        self.layout()
        base = self.symbol(".kqdesc", data.vaddr, self.sections.index(data) + 1, cls=3)
        struct.pack_into("<I", data.data, 0, data.vaddr + 0x6C)
        data.relocs.append((data.vaddr, base, 6))
        head = self.section(".kqhead", HEADER, struct.pack("<I", data.vaddr) + MAGIC)
        self.layout()
        head.relocs.append((head.vaddr, base, 6))
        return data

    def layout(self):
        """Virtual addresses: each section after the last, on 16 bytes."""
        at = 0x1000
        for s in self.sections:
            s.vaddr = at
            at += (s.size() + 15) & ~15

    def write(self, path):
        with open(path, "wb") as f:
            f.write(self.bytes())

    def bytes(self):
        strings = bytearray()
        n = len(self.sections)
        out = bytearray()
        raw_at = 20 + 40 * n
        raw = bytearray()
        offsets = []
        for s in self.sections:
            if s.zero:
                offsets.append(0)
            else:
                offsets.append(raw_at + len(raw))
                raw += s.data
        rel_at = raw_at + len(raw)
        rels = bytearray()
        rel_offsets = []
        for s in self.sections:
            rel_offsets.append(rel_at + len(rels))
            records = list(s.relocs)
            if s.extended:
                records.insert(0, (s.over.get("extended_count", len(s.relocs)), 0, 0))
            for a, i, t in records:
                rels += struct.pack("<IIH", a & 0xFFFFFFFF, i, t)
        sym_at = rel_at + len(rels)
        syms = bytearray()
        for sym in self.symbols:
            name = sym.name.encode()
            if sym.string_offset is not None:
                field = struct.pack("<II", 0, sym.string_offset)
            elif len(name) <= 8:
                field = name.ljust(8, b"\0")
            else:
                field = struct.pack("<II", 0, 4 + len(strings))
                strings += name + b"\0"
            syms += field + struct.pack("<IhHBB", sym.value & 0xFFFFFFFF, sym.section, sym.type, sym.cls, sym.aux)
            syms += bytes(18 * sym.aux)
        count = sum(1 + s.aux for s in self.symbols)
        h = self.head
        out += struct.pack("<HHIIIHH", h["machine"], h.get("sections", n), h["time"], h.get("symbol_offset", sym_at),
                           h.get("symbol_count", count), h["optional"], h["characteristics"])
        for s, raw_offset, rel_offset in zip(self.sections, offsets, rel_offsets):
            o = s.over
            count = 0xFFFE if s.extended else len(s.relocs)
            out += s.name.encode()[:8].ljust(8, b"\0")
            out += struct.pack("<IIIIIIHHI", s.size(), s.vaddr, o.get("raw_size", s.size()),
                               o.get("raw_offset", raw_offset), o.get("reloc_offset", rel_offset), 0,
                               o.get("reloc_count", count), 0, s.characteristics)
        out += raw + rels + syms
        size = self.string_size if self.string_size is not None else 4 + len(strings)
        out += struct.pack("<I", size) + strings
        if self.truncate is not None:
            del out[self.truncate:]
        return bytes(out)

    @staticmethod
    def from_spec(spec):
        """{"head": {...}, "sections": [{"name", "characteristics", "data" (hex) or
        "zero", "vaddr", "relocs": [[address, symbol, type]], "extended", field
        overrides}], "symbols": [{"name", "value", "section", "class", "type",
        "aux", "string_offset"}], "truncate": n}"""
        g = Gnt()
        g.head.update(spec.get("head", {}))
        for d in spec.get("sections", []):
            s = g.section(d["name"], d["characteristics"], bytes.fromhex(d.get("data", "")), d.get("zero", 0),
                          d.get("vaddr", 0))
            s.relocs = [tuple(r) for r in d.get("relocs", [])]
            s.extended = d.get("extended", False)
            s.over = {k: d[k] for k in ("raw_size", "raw_offset", "reloc_offset", "reloc_count", "extended_count")
                      if k in d}
        for d in spec.get("symbols", []):
            g.symbol(d["name"], d.get("value", 0), d.get("section", 0), d.get("class", 2), d.get("type", 0),
                     d.get("aux", 0))
            g.symbols[-1].string_offset = d.get("string_offset")
        g.truncate = spec.get("truncate")
        return g


# ---- ELF32 relocatable objects -------------------------------------------

SHT_SYMTAB, SHT_NOBITS, SHT_REL = 2, 8, 9
SHF_WRITE, SHF_ALLOC, SHF_EXEC = 1, 2, 4
SHN_UNDEF, SHN_ABS, SHN_COMMON = 0, 0xFFF1, 0xFFF2
R_386_32, R_386_PC32, R_386_PLT32 = 1, 2, 4


def from_object(blob, descriptor="gnt_descriptor"):
    if blob[:4] != b"\x7fELF" or blob[4] != 1 or struct.unpack_from("<H", blob, 18)[0] != 3:
        raise SystemExit("not an i386 ELF32 object")
    shoff, = struct.unpack_from("<I", blob, 32)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", blob, 46)
    shdrs = [struct.unpack_from("<IIIIIIIIII", blob, shoff + i * shentsize) for i in range(shnum)]

    def name_at(table, offset):
        start = shdrs[table][4] + offset
        return blob[start:blob.index(b"\0", start)].decode()

    g = Gnt()
    kept = {}
    for i, (nm, typ, flags, _a, off, size, _l, _i, _al, _es) in enumerate(shdrs):
        if not flags & SHF_ALLOC or size == 0:
            continue
        name = name_at(shstrndx, nm)
        if flags & SHF_EXEC:
            s = g.section(".text", CODE, blob[off:off + size])
        elif typ == SHT_NOBITS:
            s = g.section(".bss", ZERO, zero=size)
        else:
            s = g.section(".data" if flags & SHF_WRITE else ".rdata", DATA if flags & SHF_WRITE else READ_ONLY,
                          blob[off:off + size])
        kept[i] = s
        s.elf_name = name
    g.layout()
    number = {i: g.sections.index(s) + 1 for i, s in kept.items()}
    section_symbol = {i: g.symbol(s.name, s.vaddr, number[i], cls=3) for i, s in kept.items()}

    symtab = next(i for i, h in enumerate(shdrs) if h[1] == SHT_SYMTAB)
    strtab = shdrs[symtab][6]
    elf_syms = []
    for k in range(shdrs[symtab][5] // 16):
        nm, value, size, info, _o, shndx = struct.unpack_from("<IIIBBH", blob, shdrs[symtab][4] + k * 16)
        elf_syms.append((name_at(strtab, nm) if nm else "", value, size, info >> 4, info & 15, shndx))
    index = {}
    descriptor_at = None
    for k, (name, value, size, bind, typ, shndx) in enumerate(elf_syms):
        if not name or typ > 2:
            continue
        if shndx in kept:
            # a local symbol is static (class 3): no entry, but "$DEFAULT$" counts
            index[k] = g.symbol(name, kept[shndx].vaddr + value, number[shndx], cls=2 if bind else 3,
                                type_=0x20 if typ == 2 else 0)
            if name == descriptor:
                descriptor_at = (shndx, value)
        elif bind == 0:
            continue
        elif shndx == SHN_COMMON:
            index[k] = g.symbol(name, size, 0)
        elif shndx == SHN_UNDEF:
            index[k] = g.symbol(name, 0, 0)

    for (_nm, typ, _f, _a, off, size, _l, target, _al, _es) in shdrs:
        if typ != SHT_REL or target not in kept:
            continue
        s = kept[target]
        for r in range(size // 8):
            where, info = struct.unpack_from("<II", blob, off + r * 8)
            k, kind = info >> 8, info & 0xFF
            name, value, _size, _bind, _typ, shndx = elf_syms[k]
            addend, = struct.unpack_from("<i", s.data, where)
            if kind == R_386_32:
                if shndx in kept:
                    struct.pack_into("<I", s.data, where, (kept[shndx].vaddr + value + addend) & 0xFFFFFFFF)
                    s.relocs.append((s.vaddr + where, section_symbol[shndx], 6))
                else:
                    s.relocs.append((s.vaddr + where, index[k], 6))
            elif kind in (R_386_PC32, R_386_PLT32):
                if shndx == target:
                    struct.pack_into("<i", s.data, where, value + addend - where)
                elif shndx in kept:
                    raise SystemExit("a relative reference to another section cannot be written: " + name)
                elif addend != -4:
                    raise SystemExit("a relative reference with addend %d cannot be written: %s" % (addend, name))
                else:
                    s.relocs.append((s.vaddr + where, index[k], 20))
            else:
                raise SystemExit("relocation type %d is not written" % kind)
    if descriptor_at is None:
        raise SystemExit("no symbol " + descriptor)
    shndx, value = descriptor_at
    head = g.section(".kqhead", HEADER, struct.pack("<I", kept[shndx].vaddr + value) + MAGIC)
    g.layout()
    # layout() keeps the addresses of the sections before the new last one
    head.relocs.append((head.vaddr, section_symbol[shndx], 6))
    return g


def main(argv):
    if len(argv) >= 3 and argv[0] == "object":
        descriptor = argv[argv.index("--descriptor") + 1] if "--descriptor" in argv else "gnt_descriptor"
        with open(argv[1], "rb") as f:
            from_object(f.read(), descriptor).write(argv[2])
    elif len(argv) == 3 and argv[0] == "list":
        with open(argv[1]) as f:
            Gnt.from_spec(json.load(f)).write(argv[2])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
