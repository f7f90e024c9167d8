#!/usr/bin/env python3
"""Oracle tables for numeric editing, the exponent form and de-editing.

usage: gen_edit_oracles.py [--check] OUTDIR

The script works from what a numeric-edited PICTURE means (the COBOL
editing rules, read left to right), never from the run-time's right-to-left
engine. It also builds, as a compiler would, the edit pattern and the option
word of each PICTURE. Arithmetic is exact (decimal.Decimal, integers).

tests/data/edit_numeric.txt
  edit PIC PATTERN OPTIONS LIMIT SCALE CURRENCY SIGN DIGITS WANT DDIGITS DEXP DSIGN
      PATTERN, OPTIONS (without status bits) in hex; LIMIT the PICTURE's digit
      positions; SCALE its decimal places (negative with trailing P); CURRENCY
      "prog:S" (the program's string S) or "inline:S" (S held in the pattern;
      the program's is "$"); the value is SIGN DIGITS x 10^-SCALE; WANT the
      edited bytes (ASCII, hex); DDIGITS DEXP DSIGN the value de-editing gives:
      the digits from digit 1 ("-" for zero), E in hex, 0 or 1.
  mutate PIC PATTERN OPTIONS SCALE CURRENCY SOURCE STRICT LENIENT
      a source broken by one change that the PICTURE forbids (a letter in a
      digit position, '+' in a '-' position, a missing insertion character, a
      space in a 9 position); STRICT and LENIENT are "error" or DDIGITS:DEXP:DSIGN.

tests/data/edit_exponent.txt
  expo PIC PATTERN OPTIONS ECXLO ALIGN SIGN DIGITS E ROUND WANT DDIGITS DEXP DSIGN
      accumulator 2 = SIGN 0.DIGITS x 10^(E - 32767) (E in hex), edited in the
      exponent form (OPTIONS includes 0x8000) with ECX.lo = n | k << 6 and the
      alignment 20 - decimal places; ROUND 1 when the rounding flag is set; the
      de-edited value of WANT ("error" fields when markers replace the exponent).
"""
import importlib
import random
import sys
from decimal import Decimal, getcontext
from pathlib import Path

import oracle_tables

SEED = 0xED170164
getcontext().prec = 200
ACC_BIAS = 32767

# Pattern codes of the PICTURE symbols.
CODE = {"B": 0x0, "-": 0x1, "+": 0x2, "0": 0x3, "9": 0x4, "$": 0x5, "Z": 0x6, ",": 0x7, "CR": 0x8,
        "/": 0x9, "V": 0xA, "DB": 0xB, "P": 0xC, "*": 0xD, ".": 0xE}
INSERTIONS = "B0/,"
OPT_BLANK, OPT_STARS, OPT_PROTECT = 0x100, 0x200, 0x400
OPT_FCUR, OPT_FPLUS, OPT_FMINUS, OPT_EXP = 0x800, 0x1000, 0x2000, 0x8000


# ---- PICTUREs ---------------------------------------------------------------

def with_insertions(rng, sym, n, chance=0.25):
    """n copies of sym with insertion characters strictly between them."""
    if n == 0:
        return []
    out = [sym]
    for _ in range(n - 1):
        if rng.random() < chance:
            out.append(rng.choice(INSERTIONS))
        out.append(sym)
    return out


def random_picture(rng):
    """A valid numeric-edited PICTURE as a list of symbols, and BLANK WHEN ZERO."""
    kind = rng.choice(["suppress", "suppress", "float", "float", "nines", "nines", "fraction", "trailing_p",
                       "leading_p", "all_suppress", "all_float"])
    floating = None
    if kind in ("float", "all_float"):
        floating = rng.choice("+-$")
    lead, trail, cur = [], [], []
    signs = floating in ("+", "-")
    if not signs and rng.random() < 0.5:
        if rng.random() < 0.5:
            lead = [rng.choice("+-")]
        else:
            trail = [rng.choice(["+", "-", "CR", "DB"])]
        signs = True
    if floating != "$" and rng.random() < 0.3:
        cur = ["$"]
    body = []
    if kind == "suppress":
        body = with_insertions(rng, rng.choice("Z*"), rng.randint(1, 6)) + with_insertions(rng, "9", rng.randint(1, 5))
    elif kind == "float":
        body = with_insertions(rng, floating, rng.randint(2, 7)) + with_insertions(rng, "9", rng.randint(0, 4))
    elif kind == "nines":
        body = with_insertions(rng, "9", rng.randint(1, 10))
    elif kind == "trailing_p":
        body = ["9"] * rng.randint(1, 6) + ["P"] * rng.randint(1, 3)
    elif kind == "all_float":
        body = with_insertions(rng, floating, rng.randint(2, 6))
    frac = []
    if kind == "leading_p":
        frac = rng.choice([["V"], []]) + ["P"] * rng.randint(1, 3) + ["9"] * rng.randint(1, 6)
    elif kind == "fraction":
        frac = [rng.choice(".V")] + with_insertions(rng, "9", rng.randint(1, 6), 0.2)
    elif kind == "all_suppress":
        s = rng.choice("Z*")
        body = with_insertions(rng, s, rng.randint(1, 5))
        if rng.random() < 0.7:
            frac = [rng.choice(".V")] + [s] * rng.randint(1, 4)
    elif kind in ("suppress", "float", "nines") and rng.random() < 0.6:
        frac = [rng.choice(".V")] + with_insertions(rng, "9", rng.randint(1, 6), 0.2)
    # A fixed currency goes before the digits, after a leading sign.
    pic = lead + cur + body + frac + trail
    stars = "*" in pic
    bwz = not stars and rng.random() < 0.15
    return pic, bwz


def picture_text(pic):
    return "".join(pic)


def analyse(pic):
    """Per symbol: its role and, for digit places, the power of ten it holds."""
    syms = list(pic)
    floating = None
    for s in syms:
        if s in "+-$" and syms.count(s) >= 2:
            floating = s
    first_float = syms.index(floating) if floating else -1
    # The point: "." or V; before everything when the PICTURE starts with
    # P; else after everything (trailing P places are integer places).
    if "." in syms or "V" in syms:
        point = syms.index("." if "." in syms else "V")
    elif syms[0] == "P" or (syms[0] in "+-$" and "P" in syms and syms.index("P") < syms.index("9")):
        point = next(i for i, s in enumerate(syms) if s == "P") - 0.5
    else:
        point = len(syms)
    roles = []
    for i, s in enumerate(syms):
        if s in "9Z*P" or (s == floating and i != first_float):
            roles.append("digit" if s != "P" else "P")
        elif s == floating:
            roles.append("float_first")
        elif s in INSERTIONS:
            roles.append("insert")
        elif s in ".V":
            roles.append(s)
        elif s in ("CR", "DB"):
            roles.append("crdb")
        elif s in "+-":
            roles.append("sign")
        elif s == "$":
            roles.append("currency")
    # Powers: count digit places (real and P) away from the point.
    powers = [None] * len(syms)
    fr = [i for i in range(len(syms)) if roles[i] in ("digit", "P") and i > point]
    for j, i in enumerate(fr):
        powers[i] = -(j + 1)
    it = [i for i in range(len(syms)) if roles[i] in ("digit", "P") and i < point]
    for j, i in enumerate(reversed(it)):
        powers[i] = j
    real = [powers[i] for i in range(len(syms)) if roles[i] == "digit"]
    scale = -min(real)
    return syms, roles, powers, floating, scale


def options_of(pic, bwz):
    syms, roles, _, floating, _ = analyse(pic)
    opts = 0
    digit_syms = [syms[i] for i in range(len(syms)) if roles[i] in ("digit", "float_first")]
    if bwz or all(s in "Z*+-$" for s in digit_syms):
        opts |= OPT_BLANK
    if digit_syms and all(s == "*" for s in digit_syms):
        opts |= OPT_STARS
    if "*" in syms:
        opts |= OPT_PROTECT
    opts |= {None: 0, "$": OPT_FCUR, "+": OPT_FPLUS, "-": OPT_FMINUS}[floating]
    return opts


def pattern_of(pic, currency):
    """The compiler's pattern: runs of one code, at most 16 to a byte; the
    first currency symbol's byte is the marker, followed by the program
    string's width less one or by the string itself and a zero byte."""
    currency = tuple(currency)
    out = bytearray()
    marker_done = False
    i = 0
    while i < len(pic):
        s = pic[i]
        n = 1
        while i + n < len(pic) and pic[i + n] == s and n < 16 and not (s == "$" and not marker_done):
            n += 1
        if s == "$" and not marker_done and currency == ("prog", currency[1]) and len(currency[1]) == 1:
            # A marker's width byte says 2 to 32: the program's one-character
            # string needs no marker, code 5 is the program's own string.
            marker_done = True
            while i + n < len(pic) and pic[i + n] == "$" and n < 16:
                n += 1
            out.append(CODE[s] << 4 | (n - 1))
        elif s == "$" and not marker_done:
            # The marker takes the whole first run of currency symbols.
            while i + n < len(pic) and pic[i + n] == "$" and n < 16:
                n += 1
            out.append(0xF0 | (n - 1))
            where, text = currency
            if where == "prog":
                out.append(len(text) - 1)
            else:
                out += text.encode() + b"\0"
            marker_done = True
        else:
            out.append(CODE[s] << 4 | (n - 1))
        i += n
    return bytes(out)


def digit_limit(pic):
    _, roles, _, _, _ = analyse(pic)
    return roles.count("digit")


# ---- editing by the PICTURE's meaning ----------------------------------------

def edit(pic, bwz, negative, n, currency):
    """The edited bytes of the value (-1)^negative x n x 10^-scale."""
    syms, roles, powers, floating, scale = analyse(pic)
    cur = currency[1].encode()
    width = len(cur)
    opts = options_of(pic, bwz)
    digit_of = {}
    zero = True
    for i, r in enumerate(roles):
        if r == "digit":
            d = (n // 10 ** (powers[i] + scale)) % 10
            digit_of[i] = d
            zero = zero and d == 0
    neg = negative and not zero
    def cell_width(i):
        if syms[i] in ("V", "P"):
            return 0
        if syms[i] in ("CR", "DB"):
            return 2
        if syms[i] == "$" and i == syms.index("$"):
            return width
        return 1
    total = sum(cell_width(i) for i in range(len(syms)))
    if zero and opts & OPT_BLANK:
        if opts & OPT_STARS:
            return b"".join(b"." if s == "." else b"*" * cell_width(i) for i, s in enumerate(syms))
        return b" " * total
    cells = []
    for i, s in enumerate(syms):
        r = roles[i]
        if r == "digit":
            cells.append(bytes([0x30 + digit_of[i]]).rjust(cell_width(i)))
        elif r == "float_first":
            cells.append(b" " * cell_width(i))
        elif r == "insert":
            cells.append(b" " if s == "B" else s.encode())
        elif s == ".":
            cells.append(b".")
        elif s in ("V", "P"):
            cells.append(b"")
        elif r == "crdb":
            cells.append(s.encode() if neg else b"  ")
        elif r == "sign":
            cells.append(b"-" if neg else (b"+" if s == "+" else b" "))
        elif r == "currency":
            cells.append(cur)
    # The suppression or floating field: its symbols and the insertion
    # characters between them, before the point.
    field_syms = "Z*" if floating is None else floating
    members = [i for i, s in enumerate(syms) if s in field_syms and (roles[i] in ("digit", "float_first"))]
    members = [i for i in members if not any(syms[j] in ".V" for j in range(i))] if members else []
    if members:
        lo, hi = members[0], members[-1]
        first_nonzero = next((i for i in range(lo, hi + 1) if roles[i] == "digit" and digit_of[i] != 0), None)
        # Leading zeros stop at the first non-zero digit; a zero of a 9 after
        # the field stops them at the field's end.
        end = first_nonzero if first_nonzero is not None else hi + 1
        region = list(range(lo, end))
        fill = b"*" if opts & OPT_PROTECT else b" "
        for i in region:
            cells[i] = fill * len(cells[i])
        if floating is not None and region:
            if floating == "$":
                symbol = cur
            elif floating == "+":
                symbol = b"-" if neg else b"+"
            else:
                symbol = b"-" if neg else b" "
            joined = b"".join(cells[i] for i in region)
            joined = joined[: len(joined) - len(symbol)] + symbol
            at = 0
            for i in region:
                cells[i] = joined[at: at + len(cells[i])]
                at += len(cells[i])
    return b"".join(cells)


def acc_value(negative, n, power):
    """(digits from digit 1 without trailing zeros, E, sign) of n x 10^power."""
    if n == 0:
        return "-", 0, 0
    s = str(n).rstrip("0")
    e = len(str(n)) + power
    return s, e + ACC_BIAS, 1 if negative else 0


def shown_value(pic, negative, n):
    """The value the edited item shows: n cut to the PICTURE's places."""
    syms, roles, powers, _, scale = analyse(pic)
    lo_power = min(powers[i] for i in range(len(syms)) if roles[i] == "digit")
    count = roles.count("digit")
    shown = n % 10 ** count
    signed = any(s in ("+", "-", "CR", "DB") for s in syms)
    return acc_value(negative and signed and shown != 0, shown, lo_power)


def random_value(rng, limit):
    r = rng.random()
    if r < 0.1:
        return rng.random() < 0.5, 0
    if r < 0.25:                      # wider than the picture
        return rng.random() < 0.5, rng.randint(10 ** limit, 10 ** min(38, limit + 6))
    digits = rng.randint(1, min(38, limit))
    return rng.random() < 0.5, rng.randint(1, 10 ** digits - 1)


def currency_choice(rng):
    return rng.choice([("prog", "$"), ("prog", "$"), ("prog", "EUR"), ("inline", "US$"), ("inline", "FR")])


def hx(b):
    return b.hex().upper() if b else "-"


def edit_rows(rng):
    rows = ["# generated by tools/gen_edit_oracles.py; do not edit"]
    mutations = []
    for _ in range(700):
        pic, bwz = random_picture(rng)
        currency = currency_choice(rng)
        limit = digit_limit(pic)
        opts = options_of(pic, bwz)
        pattern = pattern_of(pic, currency)
        opts |= len(pattern)
        _, _, _, _, scale = analyse(pic)
        for _ in range(3):
            negative, n = random_value(rng, limit)
            if rng.random() < 0.05:
                negative, n = True, 0     # a negative zero
            want = edit(pic, bwz, negative, n, currency)
            dd, de, ds = shown_value(pic, negative, n)
            cur = f"{currency[0]}:{currency[1]}"
            rows.append(f"edit {picture_text(pic)} {hx(pattern)} {opts:X} {limit} {scale} {cur} "
                        f"{int(negative)} {n} {hx(want)} {dd} {de:X} {ds}")
            mutations += mutate(rng, pic, pattern, opts, scale, cur, want, negative, n)
    return rows + mutations


def mutate(rng, pic, pattern, opts, scale, cur, want, negative, n):
    """Sources broken in one place the PICTURE's rules forbid."""
    syms, roles, powers, floating, _ = analyse(pic)
    width = len(cur.split(":", 1)[1])
    # Byte offsets of each symbol.
    offs, at = [], 0
    for i, s in enumerate(syms):
        offs.append(at)
        if s in ("V", "P"):
            w = 0
        elif s in ("CR", "DB"):
            w = 2
        elif s == "$" and i == syms.index("$"):
            w = width
        else:
            w = 1
        at += w
    rows = []
    shown = shown_value(pic, negative, n)
    def row(src, strict, lenient):
        return (f"mutate {picture_text(pic)} {hx(pattern)} {opts:X} {scale} {cur} {hx(src)} {strict} {lenient}")
    def fmt(v):
        return f"{v[0]}:{v[1]:X}:{v[2]}"
    places = [i for i, s in enumerate(syms) if s == "9" and 0x30 <= want[offs[i]] <= 0x39]
    blank = opts & OPT_BLANK
    if places and rng.random() < 0.5:
        i = rng.choice(places)
        src = bytearray(want)
        src[offs[i]] = ord("A")
        rows.append(row(bytes(src), "error", "error"))
        # A space in a 9 position reads as a zero when lenient, without a floating sign.
        src[offs[i]] = 0x20
        lenient = None
        if blank and all(c == 0x20 for c in src):
            pass                          # the zero image: a blank zero, not a fault
        elif floating in ("+", "-"):
            lenient = "error"
        else:
            digits = list(str(n % 10 ** roles.count("digit")).rjust(roles.count("digit"), "0"))
            real = [j for j in range(len(syms)) if roles[j] == "digit"]
            digits[real.index(i)] = "0"
            lo = min(powers[j] for j in real)
            v = int("".join(digits))
            signed = any(s in ("+", "-", "CR", "DB") for s in syms)
            lenient = fmt(acc_value(negative and signed and v != 0, v, lo))
        if lenient is not None:
            rows.append(row(bytes(src), "error", lenient))
    if "-" in syms and floating != "-":
        i = syms.index("-")
        src = bytearray(want)
        src[offs[i]] = ord("+")
        rows.append(row(bytes(src), "error", "error"))
    # An insertion character that the item shows, replaced: lenient mode skips it.
    shown_ins = [i for i, s in enumerate(syms) if s in ",/0" and want[offs[i]] == ord(s)]
    if shown_ins and rng.random() < 0.6:
        i = rng.choice(shown_ins)
        src = bytearray(want)
        src[offs[i]] = ord("#")
        rows.append(row(bytes(src), "error", fmt(shown)))
    return rows


# ---- the exponent form ------------------------------------------------------

def exponent_rows(rng):
    rows = ["# generated by tools/gen_edit_oracles.py; do not edit"]
    fixed = [  # the carry of a rounding into a new leading digit
        ("+", 1, 2, "+", 2, False, 9995, 2, True),
    ]
    cases = list(fixed)
    for _ in range(500):
        n = rng.randint(1, 18)
        b = rng.randint(0, n)
        a = n - b
        k = rng.randint(0, 3)
        msign = rng.choice("+-")
        esign = rng.choice("+-")
        r = rng.random()
        if r < 0.08:
            digits, e = 0, 0
        else:
            digits = rng.randint(1, 10 ** rng.randint(1, 30) - 1)
            e = rng.randint(-(10 ** k) - 30, 10 ** k + 30) if rng.random() < 0.7 else rng.randint(-120, 120)
        cases.append((msign, a, b, esign, k, rng.random() < 0.5, digits, e, rng.random() < 0.5))
    for msign, a, b, esign, k, point_v, digits, e, rnd in cases:
        pic = [msign] + ["9"] * a + (["V"] if point_v else ["."]) + ["9"] * b + ["."] + [esign] + ["9"] * k
        # The exponent form's "E" is the last point code.
        text = msign + "9" * a + ("V" if point_v else ".") + "9" * b + "E" + esign + "9" * k
        pattern = exponent_pattern(pic)
        opts = len(pattern) | OPT_EXP
        n = a + b
        s = 20 - b
        negative = rng.random() < 0.5
        if digits == 0:
            dstr, E = "0", 0
        else:
            dstr, E = str(digits), e + ACC_BIAS     # value 0.dstr x 10^e
        want, dvalue = exponent_edit(msign, a, b, point_v, esign, k, negative, dstr, E, n, s, rnd)
        dd, de, ds = dvalue if dvalue else ("error", 0, 0)
        acc_digits = dstr.rstrip("0") or "-"
        rows.append(f"expo {text} {hx(pattern)} {opts:X} {n | k << 6:X} {s} {int(negative)} {acc_digits} "
                    f"{E:X} {int(rnd)} {hx(want)} {dd} {de:X} {ds}")
    return rows


def exponent_pattern(pic):
    out = bytearray()
    i = 0
    while i < len(pic):
        n = 1
        while i + n < len(pic) and pic[i + n] == pic[i] and n < 16 and pic[i] != ".":
            n += 1
        out.append(CODE[pic[i]] << 4 | (n - 1))
        i += n
    return bytes(out)


def exponent_edit(msign, a, b, point_v, esign, k, negative, dstr, E, n, s, rnd):
    """The item and its de-edited value: mantissa the first n significant
    digits (rounded half up when asked, a carry renormalised), exponent
    x = e - n - s + 20 with value = 0.d1d2... x 10^e."""
    if E == 0 or int(dstr) == 0:
        m, x, neg = 0, 0, False
    else:
        e = E - ACC_BIAS
        d = dstr.ljust(n, "0")
        m = int(d[:n])
        rest = d[n:]
        if rnd and rest and int(rest[0]) >= 5:
            m += 1
            if m == 10 ** n:
                m //= 10
                e += 1
        x = e - n - s + 20
        neg = negative
    limit = 10 ** k - 1
    mant = str(m).rjust(n, "0")
    out = "-" if neg else ("+" if msign == "+" else " ")
    out += mant[:a] + ("" if point_v else ".") + mant[a:]
    out += "E"
    if abs(x) > limit:
        marker = "-" if x < 0 else "+"
        out += "-" if x < 0 else ("+" if esign == "+" else " ")
        out += marker * k
        # Without exponent digits the item reads back with exponent 0.
        return out.encode(), (acc_value(neg, m, -b) if m else ("-", 0, 0)) if k == 0 else None
    out += "-" if x < 0 else ("+" if esign == "+" else " ")
    out += str(abs(x)).rjust(k, "0") if k else ""
    # What reading the item back gives: m x 10^(x - b).
    return out.encode(), acc_value(neg, m, x - b) if m else ("-", 0, 0)


TABLES = {"edit_numeric.txt": edit_rows, "edit_exponent.txt": exponent_rows}

# The parsing, size-error and alphanumeric-edited move tables come from their
# own modules beside this script, when present. Each table is made with the
# seed its module gives it on its own (its SEED, table j from SEED + j), so
# both ways of running it write the same table, and the tables above keep
# their seeds.
sys.path.insert(0, str(Path(__file__).resolve().parent))
for module in ("edit_oracles_parsing", "edit_oracles_moves"):
    if (Path(__file__).resolve().parent / f"{module}.py").exists():
        mod = importlib.import_module(module)
        base = getattr(mod, "SEED", 0)
        for j, (table, gen) in enumerate(mod.TABLES.items()):
            TABLES[table] = lambda _rng, gen=gen, seed=base + j: gen(random.Random(seed))


if __name__ == "__main__":
    oracle_tables.main(TABLES, SEED, __file__)
