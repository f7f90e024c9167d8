"""Oracle rows of the alphanumeric-edited and double-byte edited moves,
imported by tools/gen_edit_oracles.py (it also runs on its own:
edit_oracles_moves.py [--check] OUTDIR).

Writes tests/data/edit_moves.txt:
  move CODE PATTERN SRC WANT RET           a single-byte edited move (4901-4904)
  figurative PATTERN INDEX TABLE WANT RET  ALL figurative constant (4905), ASCII program;
                                           TABLE the program's 16 figurative bytes
  numeric CODE PATTERN N ALIGN ACC WANT RET accumulator 2 (ACC: KK:SS:EEEE:digits)
                                           as N unsigned digits at ALIGN, then moved
  dtable PAIRS                             the single-to-double table of the dmove rows
  dmove CODE CP PATTERN SRC WANT RET       a double-byte edited move (5001-5006) under
                                           double-byte code page CP (0 for none)

Operands are hex ("-" when empty); RET is the symbol code of the last
pattern byte. Every expectation comes from what the PICTURE means: its
character positions in order, each one an insertion character or the next
character of the source, the source cut or padded with spaces to the data
positions (or repeated, for an ALL literal). The patterns are built from
the PICTUREs as a compiler builds them: one byte per run of up to 16 equal
symbols, symbol code in the high nibble, run length - 1 in the low one.
"""
import random
import sys
from fractions import Fraction
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import oracle_tables  # noqa: E402

# Its own seed: the rows are the same whichever table order the calling
# script gives them.
SEED = 0x0E0A11ED
TABLE = "edit_moves.txt"

# Symbol codes the compiler gives the PICTURE symbols of these items. X, A
# and 9 (and the double-byte G and N) are data positions; B, 0 and / insert
# the table's characters.
CODES = {"X": 0x8, "A": 0x1, "9": 0x4, "G": 0x8, "N": 0x1, "B": 0x0, "0": 0x3, "/": 0x9}
INSERTS = {"B": 0, "0": 3, "/": 9}     # entries of the character table
CHARACTERS = {
    "ascii": bytes.fromhex("20202B3039 2A2D45652F"),
    "ebcdic": bytes.fromhex("40404EF0F9 5C60C58561"),
}
SINGLE = {"4901": ("ascii", False), "4902": ("ascii", True),
          "4903": ("ebcdic", False), "4904": ("ebcdic", True)}
DOUBLE = {"5001": ("mixed", False), "5002": ("mixed", True),
          "5005": ("pure", False), "5006": ("pure", True)}

LEAD_BYTES = Path(__file__).resolve().parent / "dbcs_lead_bytes.tsv"


def hx(b):
    return b.hex().upper() if b else "-"


def pattern_of(picture):
    """The edit pattern of a PICTURE written out in full ("XXBXX")."""
    out = bytearray()
    i = 0
    while i < len(picture):
        j = i
        while j < len(picture) and picture[j] == picture[i] and j - i < 16:
            j += 1
        out.append(CODES[picture[i]] << 4 | (j - i - 1))
        i = j
    return bytes(out)


def random_picture(rng, data="XA9"):
    """A valid edited PICTURE: data positions and insertion symbols, at least
    one of each, in runs long enough to need several pattern bytes."""
    while True:
        parts = []
        for _ in range(rng.randint(1, 8)):
            symbol = rng.choice(data + "B0/" if rng.random() < 0.5 else data)
            parts.append(symbol * rng.choice([1, 1, 2, 3, 5, 16, 17, 20]))
        picture = "".join(parts)[:60]
        if any(c in data for c in picture) and any(c in "B0/" for c in picture):
            return picture


def data_text(source, count, repeat, space):
    """The source as the data positions take it: cut, padded with spaces or,
    for an ALL literal, repeated (an empty literal gives spaces)."""
    if repeat and source:
        return (source * (count // len(source) + 1))[:count]
    return (list(source) + [space] * count)[:count]


def edited(picture, chars, inserts):
    """Fills the PICTURE's positions: inserts[symbol] for insertion symbols,
    the next of chars for the data positions."""
    out, k = [], 0
    for symbol in picture:
        if symbol in INSERTS:
            out.append(inserts[symbol])
        else:
            out.append(chars[k])
            k += 1
    return out


def last_code(picture):
    return CODES[picture[-1]]


def single_move(picture, source, charset, repeat):
    table = CHARACTERS[charset]
    inserts = {s: table[e] for s, e in INSERTS.items()}
    count = sum(1 for c in picture if c not in INSERTS)
    return bytes(edited(picture, data_text(list(source), count, repeat, table[0]), inserts))


def random_source(rng, alphabet, longest):
    return bytes(rng.choice(alphabet) for _ in range(rng.randint(0, longest)))


def move_rows(rng):
    alphabet = b"ABCXYZ0129 -/" + bytes([0x00, 0x7F, 0xC1, 0xF0, 0xFF])
    for _ in range(160):
        picture = random_picture(rng)
        pattern = pattern_of(picture)
        source = random_source(rng, alphabet, 30)
        for code, (charset, repeat) in SINGLE.items():
            want = single_move(picture, source, charset, repeat)
            yield f"move {code} {hx(pattern)} {hx(source)} {hx(want)} {last_code(picture):X}"


def figurative_rows(rng):
    for _ in range(40):
        picture = random_picture(rng)
        table = bytes(rng.randrange(256) for _ in range(16))
        index = rng.randrange(16)
        want = single_move(picture, table[index:index + 1], "ascii", True)
        yield f"figurative {hx(pattern_of(picture))} {index} {hx(table)} {hx(want)} {last_code(picture):X}"


def numeric_rows(rng):
    """An integer or scaled value stored as n unsigned digits at the
    alignment (20 - scale): the low-order n digits of |value| x 10^scale,
    fraction dropped, then moved into a PICTURE of 9s and insertions."""
    for _ in range(120):
        digits = rng.randint(0, 38)
        scale_of_value = rng.randint(0, digits)
        magnitude = rng.randrange(10 ** digits) if digits else 0
        value = Fraction(magnitude, 10 ** scale_of_value) * rng.choice([1, -1])
        n = rng.randint(1, 38)
        scale = rng.randint(-3, min(n, 20))
        align = 20 - scale
        stored = str(int(abs(value) * Fraction(10) ** scale) % 10 ** n).rjust(n, "0")
        picture = random_picture(rng, "9X") if rng.random() < 0.7 else "9" * n + "B"
        if value == 0:
            acc = oracle_tables.acc_state(0x01, 0, 0, "0" * 40)
        else:
            neg, mantissa, e = oracle_tables.acc_norm(value)
            acc = oracle_tables.acc_state(0x01 | (0x40 if neg else 0), 0, e, mantissa)
        for code, charset in (("4802", "ascii"), ("4804", "ebcdic")):
            zero = CHARACTERS[charset][3]
            source = bytes(zero + int(d) for d in stored)
            want = single_move(picture, source, charset, False)
            yield (f"numeric {code} {hx(pattern_of(picture))} {n} {align} {acc} {hx(want)} "
                   f"{last_code(picture):X}")


# ---- double-byte edited moves ------------------------------------------

def lead_ranges(code_page):
    for raw in LEAD_BYTES.read_text().splitlines():
        cols = raw.split("#", 1)[0].split()
        if cols and int(cols[0]) == code_page:
            return [tuple(int(x, 16) for x in r.split("-")) for r in cols[1:]]
    raise SystemExit(f"no lead bytes for code page {code_page}")


def double_table(rng):
    """A single-to-double table: every pair distinct, the space at 81 40."""
    pairs = [bytes([0x82 + (c >> 7), 0x40 + (c & 0x7F)]) for c in range(256)]
    rng.shuffle(pairs)
    space = pairs.index(b"\x81\x40") if b"\x81\x40" in pairs else None
    if space is not None:
        pairs[space] = pairs[0x20]
    pairs[0x20] = b"\x81\x40"
    return pairs


def characters(source, kind, code_page):
    """The characters of a double-byte item's source, each as its two-byte
    form ('s', pair) or as a single byte to convert ('c', byte). A mixed
    source's character is two bytes when they start with a lead byte of the
    code page or are 00 00 or FF FF; two single-byte spaces are one
    double-byte space. A pure source is all pairs; a lone last byte is no
    character."""
    leads = lead_ranges(code_page) if code_page else []
    out, i = [], 0
    while i < len(source):
        pair = source[i:i + 2]
        if kind == "pure":
            if len(pair) < 2:
                break
            out.append(("s", pair))
            i += 2
        elif len(pair) == 2 and (pair in (b"\x00\x00", b"\xff\xff") or
                                 any(lo <= pair[0] <= hi for lo, hi in leads)):
            out.append(("s", pair))
            i += 2
        elif pair == b"  ":
            out.append(("c", 0x20))
            i += 2
        else:
            out.append(("c", source[i]))
            i += 1
    return out


def double_move(picture, source, kind, repeat, code_page, table):
    inserts = {s: table[CHARACTERS["ascii"][e]] for s, e in INSERTS.items()}
    count = sum(1 for c in picture if c not in INSERTS)
    chars = [item if tag == "s" else table[item] for tag, item in characters(source, kind, code_page)]
    return b"".join(edited(picture, data_text(chars, count, repeat, table[0x20]), inserts))


def double_rows(rng):
    table = double_table(rng)
    yield "dtable " + hx(b"".join(table))
    singles = b"AB0/ " + bytes([0x00, 0x7E, 0xA1, 0xFF])
    pairs = [b"\x88\x9f", b"\x81\x40", b"\xe0\x40", b"\x00\x00", b"\xff\xff", b"\x9f\xfc"]
    for _ in range(120):
        picture = random_picture(rng, "GN")
        code, (kind, repeat) = rng.choice(list(DOUBLE.items()))
        parts = []
        for _ in range(rng.randint(0, 8)):
            if kind == "pure" or rng.random() < 0.4:
                parts.append(rng.choice(pairs))
            else:
                parts.append(bytes([rng.choice(singles)]) * rng.choice([1, 1, 2]))
        source = b"".join(parts)
        if kind == "pure" and rng.random() < 0.1:
            source += b"\x41"
        for code_page in (932, 0):
            want = double_move(picture, source, kind, repeat, code_page, table)
            yield (f"dmove {code} {code_page} {hx(pattern_of(picture))} {hx(source)} {hx(want)} "
                   f"{last_code(picture):X}")


def rows(_rng=None):
    rng = random.Random(SEED)
    yield "# generated by tools/edit_oracles_moves.py (through tools/gen_edit_oracles.py); do not edit"
    yield from move_rows(rng)
    yield from figurative_rows(rng)
    yield from numeric_rows(rng)
    yield from double_rows(rng)


TABLES = {TABLE: rows}

if __name__ == "__main__":
    oracle_tables.main(TABLES, SEED, __file__)
