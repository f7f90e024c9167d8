#!/usr/bin/env python3
"""Oracle tables for the accumulator primitives and the 64-bit work slots.

usage: gen_gencode_oracles.py [--check] OUTDIR

Writes (or, with --check, compares against) the tables in OUTDIR:
  gencode_slot_scale.txt   slot x 10^n, mod, rem, truncated and rounded division
  gencode_slot_pairs.txt   slot x slot and slot / slot (unsigned, signed, by zero)
  gencode_isqrt.txt        32- and 64-bit integer square roots
  gencode_acc_round.txt    acc_round against ROUND_HALF_UP on the magnitude
  gencode_acc_digits.txt   add, halve, base-10000 limbs, shift, count, compare, justify

Every expected value comes from exact integers or the decimal module, never
from the routines under test. The generator is seeded, so its output is the
same on every run.
"""
import math
import random
from decimal import Decimal, ROUND_HALF_UP, getcontext
import oracle_tables

M64 = (1 << 64) - 1
SEED = 0x7A4E5C01

getcontext().prec = 80


# ---- 64-bit slot arithmetic -------------------------------------------------

def u64(v):
    return v & M64


def s64(v):
    v = u64(v)
    return v - (1 << 64) if v >> 63 else v


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return -q if (a < 0) != (b < 0) else q


def scale_ops(v, n):
    """All scaling results for the unsigned bit pattern v and scale n."""
    p = 10 ** n
    h = p // 2 if n > 0 else 0
    s = s64(v)
    signed_rounded = s64(v - h) if s < 0 else s64(v + h)
    return {
        "mul": u64(v * p),
        "mod": v % p,
        "rem": u64(s - trunc_div(s, p) * p),
        "udiv": v // p,
        "sdiv": u64(trunc_div(s, p)),
        "urnd": u64(v + h) // p,
        "srnd": u64(trunc_div(signed_rounded, p)),
    }


def slot_values(rng, n):
    p = 10 ** n
    edges = [0, 1, M64, 1 << 63, (1 << 63) - 1, p, u64(-p), p + 1, p - 1, u64(-(p + 1)), u64(-(p - 1))]
    if n > 0:
        h = p // 2
        edges += [h, h - 1, u64(-h), u64(-(h - 1)), 3 * h, u64(-3 * h), u64(M64 - h + 1)]
    rand = [rng.getrandbits(64) for _ in range(6)]
    rand += [u64(rng.randrange(-10 ** 18, 10 ** 18)) for _ in range(6)]
    seen, out = set(), []
    for v in edges + rand:
        v = u64(v)
        if v not in seen:
            seen.add(v)
            out.append(v)
    return out


def gen_slot_scale(rng):
    lines = ["# op n value expected  (64-bit patterns in hex; n is the power of ten)"]
    for n in range(20):
        for v in slot_values(rng, n):
            for op, r in scale_ops(v, n).items():
                lines.append(f"{op} {n} {v:016x} {r:016x}")
    return lines


def gen_slot_pairs(rng):
    lines = ["# op slotA slotB expected_slotB eax  (mul: B := A x B; udiv/sdiv: B := B / A)"]
    edges = [0, 1, M64, 2, u64(-2), 10, u64(-10), 1 << 63, (1 << 63) - 1, 1 << 32, (1 << 32) - 1,
             10 ** 18, u64(-10 ** 18), 10 ** 19]
    values = edges + [rng.getrandbits(64) for _ in range(8)] + [rng.getrandbits(rng.randrange(1, 40)) for _ in range(8)]
    for a in values:
        for b in values:
            if rng.random() > 0.45 and not (a in edges[:4] and b in edges[:9]):
                continue
            lines.append(f"mul {a:016x} {b:016x} {u64(a * b):016x} 0")
            if a == 0:
                lines.append(f"udiv {a:016x} {b:016x} {b:016x} 1")
                lines.append(f"sdiv {a:016x} {b:016x} {b:016x} 1")
            else:
                lines.append(f"udiv {a:016x} {b:016x} {b // a:016x} 0")
                lines.append(f"sdiv {a:016x} {b:016x} {u64(trunc_div(s64(b), s64(a))):016x} 0")
    return lines


def gen_isqrt(rng):
    lines = ["# sqrt32 value root / sqrt64 value root  (hex; root = floor of the exact square root)"]
    v32 = [0, 1, 2, 3, 4, 15, 16, 17, 0xFFFFFFFF, 0xFFFE0001, 0xFFFE0000]
    v32 += [rng.getrandbits(32) for _ in range(40)]
    for v in v32:
        lines.append(f"sqrt32 {v:08x} {math.isqrt(v):08x}")
    v64 = [0, 1, 15, 16, M64, M64 - 1, 1 << 63, (1 << 53), (1 << 53) + 1, (1 << 54) - 1,
           (2 ** 32 - 1) ** 2, (2 ** 32 - 1) ** 2 - 1, (2 ** 32 - 1) ** 2 + 1]
    for _ in range(60):
        k = rng.randrange(1 << 26, 1 << 32)
        v64 += [k * k, k * k - 1, k * k + 1, rng.getrandbits(64), rng.getrandbits(rng.randrange(54, 65))]
    for v in v64:
        v = u64(v)
        lines.append(f"sqrt64 {v:016x} {math.isqrt(v):016x}")
    return lines


# ---- decimal accumulator --------------------------------------------------

def digits40(v):
    assert 0 <= v < 10 ** 40
    return f"{v:040d}"


def first_word(kind, status, e):
    return kind | status << 8 | e << 16


def expected_round(frac, kind, status, e, mode, alignment, digits):
    """acc_round's result: (first word, digits, answer)."""
    merged = mode | (kind & 0x80 if mode & 0x3F else kind & 0xBF)
    if digits >= 0:
        keep = digits
    else:
        keep = 39 if not merged & 0x20 else (31 if merged & 7 == 2 else 38)
        if merged & 0x80:
            k = e - 32747 - alignment
            if 0 <= k < keep:
                keep = k
    if keep >= 40 or frac % 10 ** (40 - keep) == 0:
        return first_word(kind, status, e), frac, -1
    value = Decimal(frac).scaleb(-40)
    rounded = value.quantize(Decimal(1).scaleb(-keep), rounding=ROUND_HALF_UP)
    if rounded == 1:
        e += 1
        limit = 32866 if merged & 0x18 == 0x08 else 0xFFFD
        if e > limit:
            status |= 0x20
            e = 0xFFFF
        return first_word(kind, status, e), 10 ** 39, 1
    out = int(rounded.scaleb(40))
    if out == 0:
        e = 0
    return first_word(kind, status, e), out, 0


def random_fraction(rng, tail=None, keep=None):
    """A normalized 40-digit fraction; tail shapes the digits after `keep`."""
    f = rng.randrange(10 ** 39, 10 ** 40)
    if tail is None or keep is None or keep >= 40:
        return f
    width = 40 - keep
    head = f // 10 ** width
    if tail == "zeros":
        body = 0
    elif tail == "half":
        body = 5 * 10 ** (width - 1)
    elif tail == "below_half":
        body = 5 * 10 ** (width - 1) - 1
    elif tail == "nines":
        head = 10 ** keep - 1
        body = 10 ** width - 1
    else:
        body = f % 10 ** width
    f = head * 10 ** width + body
    if f < 10 ** 39:   # keep digit 1 non-zero
        f += 10 ** 39
    return f


def gen_acc_round(rng):
    lines = ["# round src_first_word src_digits mode alignment digits -> first_word digits answer",
             "# first word = kind | status << 8 | E << 16, in hex; digits are digit 1 .. digit 40"]

    def row(frac, kind, status, e, mode, alignment, digits):
        fw, out, ans = expected_round(frac, kind, status, e, mode, alignment, digits)
        lines.append(f"round {first_word(kind, status, e):08x} {digits40(frac)} {mode:02x} {alignment} {digits} "
                     f"{fw:08x} {digits40(out)} {ans}")

    # Keep counts 0-39, random and shaped tails, both signs.
    for keep in range(40):
        for tail in (None, None, None, "zeros", "half", "below_half", "nines"):
            kind = rng.choice([0x01, 0x41, 0x09, 0x49])
            row(random_fraction(rng, tail, keep), kind, 0, rng.randrange(32668, 32866), 0x09, 0, keep)
    # Defaults by mode and bit 0x20: 39, 38 and 31 digits.
    for mode in (0x01, 0x09, 0x21, 0x29, 0x02, 0x0A, 0x22, 0x2A):
        for tail in (None, "half", "below_half", "zeros", "nines"):
            keep = 39 if not mode & 0x20 else (31 if mode & 7 == 2 else 38)
            row(random_fraction(rng, tail, keep), mode, 0, rng.randrange(32668, 32866), mode, 0, -1)
    # A rounding request keeps the digits down to the item's last decimal place.
    for _ in range(40):
        e = rng.randrange(32700, 32800)
        k = rng.randrange(0, 39)
        alignment = e - 32747 - k
        row(random_fraction(rng), 0x81, 0, e, 0x09, alignment, -1)
        row(random_fraction(rng), 0xC1, 0, e, 0x29, alignment, -1)
        row(random_fraction(rng), 0x01, 0, e, 0x09, alignment, -1)   # no request: 39 digits
    for alignment in (-30, 200):   # k outside 0 .. count-1: the count by mode
        row(random_fraction(rng), 0x81, 0, 32767, 0x09, alignment, -1)
    # A mode with no kind of its own takes the source's (sign aside).
    for kind in (0xA1, 0x81, 0x21, 0xE2, 0x62):
        e = rng.randrange(32700, 32800)
        row(random_fraction(rng), kind, 0, e, 0x00, e - 32747 - 12, -1)
    # Overflow by rounding under both exponent ranges.
    for mode, e in ((0x09, 32865), (0x09, 32866), (0x01, 32866), (0x01, 0xFFFC), (0x01, 0xFFFD),
                    (0x11, 0xFFFD), (0x19, 32866)):
        for keep in (0, 5, 39):
            row(random_fraction(rng, "nines", keep), 0x01, 0, e, mode, 0, keep)
    # Keep nothing: a first digit of 5 or more carries, below 5 leaves an exact zero.
    for d1 in range(1, 10):
        f = d1 * 10 ** 39 + rng.randrange(0, 10 ** 39)
        row(f, rng.choice([0x01, 0x41]), rng.choice([0, 0x02]), rng.randrange(32668, 32866), 0x09, 0, 0)
    # Sticky status bits travel with the first word.
    row(random_fraction(rng), 0x01, 0x81, 32800, 0x09, 0, 7)
    return lines


def gen_acc_digits(rng):
    lines = ["# digit routines: every digits field is digit 1 .. digit 40"]

    def frac(kind="any"):
        if kind == "big":
            return rng.randrange(5 * 10 ** 39, 10 ** 40)
        if kind == "small":
            return rng.randrange(0, 10 ** rng.randrange(1, 40))
        return rng.randrange(0, 10 ** 40)

    # add a b n dst_before -> dst answer  (only the top ceil(n/8) words are written)
    for n in list(range(0, 41)) + [rng.randrange(1, 41) for _ in range(40)]:
        for shape in ("any", "big", "small"):
            a, b, before = frac(shape), frac(shape), frac()
            w = (n + 7) // 8
            width = 8 * w
            if width == 0:
                out, ans = before, 0
            else:
                top = a // 10 ** (40 - width) + b // 10 ** (40 - width)
                ans = 1 if top >= 10 ** width else 0
                if ans:
                    top //= 10
                out = top * 10 ** (40 - width) + before % 10 ** (40 - width)
            lines.append(f"add {digits40(a)} {digits40(b)} {n} {digits40(before)} {digits40(out)} {ans}")
    # halve src -> dst answer
    for shape in ["any"] * 30 + ["big"] * 10 + ["small"] * 10:
        f = frac(shape)
        h = f // 2
        ans = 0
        if h < 10 ** 39:
            h *= 10
            ans = -1
        lines.append(f"halve {digits40(f)} {digits40(h)} {ans}")
    for f in (0, 1, 10 ** 39, 2 * 10 ** 39, 2 * 10 ** 39 - 1, 10 ** 40 - 1, 1111111111111111111111111111111111111111):
        h = f // 2
        ans = 0
        if h < 10 ** 39:
            h *= 10
            ans = -1
        lines.append(f"halve {digits40(f)} {digits40(h)} {ans}")
    # to10000 src n -> limbs (least significant first)
    for n in list(range(1, 41)) + [40] * 10:
        f = frac()
        m = min((n + 3) // 4, 10)
        top = f // 10 ** (40 - 4 * m)
        limbs = [(top // 10 ** (4 * i)) % 10000 for i in range(m)]
        lines.append(f"to10000 {digits40(f)} {n} " + " ".join(map(str, limbs)))
    # from10000 count limbs... -> digits (the others cleared unless count is 10)
    for count in list(range(1, 11)) * 4:
        limbs = [rng.choice([0, 9999, rng.randrange(10000)]) for _ in range(count)]
        value = sum(l * 10 ** (4 * i) for i, l in enumerate(limbs)) * 10 ** (40 - 4 * count)
        lines.append(f"from10000 {count} " + " ".join(map(str, limbs)) + f" {digits40(value)}")
    # shr src n -> dst
    for n in list(range(0, 48)) + [100, 1000]:
        f = frac()
        lines.append(f"shr {digits40(f)} {n} {digits40(f // 10 ** n if n < 40 else 0)}")
    # count src n -> answer  (the first n digits rounded up to whole words)
    for n in list(range(0, 41)) * 2:
        f = frac("small") * 10 ** rng.randrange(0, 40) % 10 ** 40
        w = (n + 7) // 8
        top = f // 10 ** (40 - 8 * w)
        ans = 0
        if top:
            tz = 0
            while top % 10 == 0:
                top //= 10
                tz += 1
            ans = 8 * w - tz
        lines.append(f"count {digits40(f)} {n} {ans}")
    # cmp a b -> answer (+1 when a is smaller)
    for _ in range(30):
        a = frac()
        b = rng.choice([a, frac(), a + 1 if a < 10 ** 40 - 1 else a - 1, a ^ 1])
        b %= 10 ** 40
        lines.append(f"cmp {digits40(a)} {digits40(b)} {(a < b) - (a > b)}")
    # ljust src -> dst answer
    for z in list(range(0, 41)) + [rng.randrange(0, 40) for _ in range(10)]:
        f = rng.randrange(10 ** 39, 10 ** 40) // 10 ** z if z < 40 else 0
        if f == 0:
            lines.append(f"ljust {digits40(0)} {digits40(0)} 0")
            continue
        lead = 40 - len(str(f))
        lines.append(f"ljust {digits40(f)} {digits40(f * 10 ** lead)} {lead + 1}")
    return lines


TABLES = {
    "gencode_slot_scale.txt": gen_slot_scale,
    "gencode_slot_pairs.txt": gen_slot_pairs,
    "gencode_isqrt.txt": gen_isqrt,
    "gencode_acc_round.txt": gen_acc_round,
    "gencode_acc_digits.txt": gen_acc_digits,
}


if __name__ == "__main__":
    oracle_tables.main(TABLES, SEED, __file__)
