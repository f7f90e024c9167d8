#!/usr/bin/env python3
"""Oracle tables for accumulators in floating form: the decimal of a double,
scaling by powers of ten, arithmetic and comparison, stores into binary and
display items, and the size-error test.

usage: gen_float_oracles.py [--check] OUTDIR

Writes (or, with --check, compares against) the tables in OUTDIR:
  float_decimal.txt   double (or single) -> integer x 10^exponent
  float_scale.txt     double x or / 10^n -> double, status
  float_arith.txt     add / subtract / compare / multiply / divide of two floating forms
  float_store.txt     a floating form stored into binary and display items; the size-error test

Doubles are written as their 16 hex digits of bits. Every expected value is
computed exactly with the fractions module: a double is an exact rational,
and a rational goes back to a double (or single) by one rounding to
nearest, ties to even, written out here. The decimal of a double is the
shortest one of at most 17 digits (9 for a single) that rounds back to it,
and of those the nearest. Arithmetic rows are the IEEE double operations,
which Python's floats perform. The generator is seeded.
"""
import math
import struct
from fractions import Fraction
import oracle_tables

SEED = 0x5F10A7
DOUBLE = (53, -1074, 1024)   # significand bits, exponent of the smallest unit, 2^emax is too large
SINGLE = (24, -149, 128)


def bits_of(d):
    return struct.unpack("<Q", struct.pack("<d", d))[0]


def double_of(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def hexd(d):
    return f"{bits_of(d):016X}"


def floor_log2(a):
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    return e


def round_binary(v, fmt):
    """The rational v to the nearest value of the format (ties to even);
    None when it overflows."""
    bits, emin, emax = fmt
    if v == 0:
        return Fraction(0)
    a = abs(v)
    u = max(floor_log2(a) - (bits - 1), emin)
    q = a / Fraction(2) ** u
    n = q.numerator // q.denominator
    rest = q - n
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and n % 2 == 1):
        n += 1
    r = n * Fraction(2) ** u
    if r >= Fraction(2) ** emax:
        return None
    return -r if v < 0 else r


def to_double(v):
    r = round_binary(v, DOUBLE)
    if r is None:
        return math.copysign(math.inf, v)
    return float(r) if r != 0 else math.copysign(0.0, v)


def floor_log10(a):
    d = math.floor(math.log10(float(a))) if float(a) > 0 else -400
    while Fraction(10) ** d > a:
        d -= 1
    while Fraction(10) ** (d + 1) <= a:
        d += 1
    return d


def shortest_decimal(v, fmt, digits):
    """(integer, exponent) of |v| as described above."""
    a = abs(v)
    if a == 0:
        return 0, 0
    top = floor_log10(a)
    for d in range(1, digits + 1):
        x = top - d + 1
        unit = Fraction(10) ** x
        q = a / unit
        lo = q.numerator // q.denominator
        cands = sorted([lo, lo + 1], key=lambda c: (abs(c - q), c % 2))
        for c in cands:
            if round_binary(c * unit, fmt) == a:
                while c % 10 == 0:
                    c //= 10
                    x += 1
                return c, x
    raise AssertionError("no decimal converts back")


def is_single_source(d, precision):
    if precision != 1:
        return False
    try:
        f = struct.unpack("<f", struct.pack("<f", d))[0]
    except OverflowError:
        return False
    return math.isfinite(f) and f != 0


def decimal_of(d, precision):
    if is_single_source(d, precision):
        s = round_binary(Fraction(d), SINGLE)
        return shortest_decimal(s, SINGLE, 9)
    return shortest_decimal(Fraction(d), DOUBLE, 17)


# ---- sources of doubles --------------------------------------------------------

def random_double(rng):
    kind = rng.randrange(6)
    if kind == 0:   # any finite bit pattern
        while True:
            d = double_of(rng.getrandbits(64))
            if math.isfinite(d):
                return d
    if kind == 1:   # a short decimal, as a program would hold
        digits = rng.randint(1, 8)
        return float(Fraction(rng.randint(1, 10 ** digits), 10 ** rng.randint(0, 6))) * rng.choice([1, -1])
    if kind == 2:   # a power of two: the gap below is half the gap above
        return math.ldexp(1.0, rng.randint(-1073, 1023)) * rng.choice([1, -1])
    if kind == 3:   # a denormal
        return double_of(rng.getrandbits(52)) * rng.choice([1, -1])
    if kind == 4:   # moderate values with full significands
        return rng.uniform(-1e6, 1e6)
    # a full significand near 1, 2^51, 2^-52 or 2^127
    exponent = rng.choice([0x3FF, 0x432, 0x3CB, 0x47E])
    return double_of(rng.getrandbits(1) << 63 | exponent << 52 | rng.getrandbits(52))


def random_single(rng):
    while True:
        f = struct.unpack("<f", struct.pack("<I", rng.getrandbits(32)))[0]
        if math.isfinite(f):
            return f


def gen_decimal(rng):
    rows = ["# decimal PRECISION BITS INTEGER EXPONENT: |value| = INTEGER x 10^EXPONENT"]
    fixed = [0.1, 0.29, 1.005, 123.456, 5e-324, 1.7976931348623157e308, 2.0 ** -1022, 2.0 ** 1023, 1e23,
             9007199254740993.0, 0.3, 2.5, 100.0, -7.0, 1e22, 1.0 / 3]
    for d in fixed:
        rows.append(f"decimal 2 {hexd(d)} {' '.join(map(str, decimal_of(d, 2)))}")
    for d in [0.1, 16777217.0, 3.4028234663852886e38, 1e-45, 1.0 / 3, 7.0]:
        s = struct.unpack("<f", struct.pack("<f", d))[0]
        rows.append(f"decimal 1 {hexd(s)} {' '.join(map(str, decimal_of(s, 1)))}")
    for _ in range(700):
        d = random_double(rng)
        p = rng.choice([2, 8])
        rows.append(f"decimal {p} {hexd(d)} {' '.join(map(str, decimal_of(d, p)))}")
    for _ in range(300):
        s = random_single(rng)
        rows.append(f"decimal 1 {hexd(s)} {' '.join(map(str, decimal_of(s, 1)))}")
    # precision code 1 on a double that is no single: read as its single
    for _ in range(40):
        d = rng.uniform(-1e30, 1e30)
        rows.append(f"decimal 1 {hexd(d)} {' '.join(map(str, decimal_of(d, 1)))}")
    return rows


# ---- scaling -----------------------------------------------------------------------

def scaled(d, n, up):
    if n <= 22:
        p = float(10 ** n)
        try:
            r = d * p if up else d / p
        except OverflowError:
            r = math.copysign(math.inf, d)
        return r, 0
    if math.isnan(d):
        return d, 0x01
    if math.isinf(d):
        return d, 0x80
    if d == 0:
        return d, 0
    exact = Fraction(d) * Fraction(10) ** (n if up else -n)
    r = round_binary(exact, DOUBLE)
    if r is None:
        return math.copysign(math.inf, d), 0x80
    if r == 0:
        return math.copysign(0.0, d), 0x40
    return float(r), 0


def gen_scale(rng):
    rows = ["# scale up|down N BITS RESULT_BITS STATUS"]
    for _ in range(600):
        d = random_double(rng)
        n = rng.choice([rng.randint(0, 22), rng.randint(23, 60), rng.randint(23, 700), rng.randint(300, 800)])
        up = rng.random() < 0.5
        r, status = scaled(d, n, up)
        rows.append(f"scale {'up' if up else 'down'} {n} {hexd(d)} {hexd(r)} {status:02X}")
    for d, n, up in [(1.5, 23, True), (1e-300, 30, False), (1e300, 30, True), (123.0, 100000, True),
                     (123.0, 100000, False), (math.inf, 30, True), (0.0, 5000, True), (-2.0, 400, False)]:
        r, status = scaled(d, n, up)
        rows.append(f"scale {'up' if up else 'down'} {n} {hexd(d)} {hexd(r)} {status:02X}")
    return rows


# ---- arithmetic -------------------------------------------------------------------

PRECISIONS = [1, 2, 8, 0x21, 0x22, 0x28, 0x42, 0x62]


def equal_for(c, a, p1, p2, mode):
    within_single = abs(c) <= abs(a) * 1.192e-7
    if mode == 0x68:
        return within_single if (p1 == 1 or p2 == 1) else False
    if p1 == p2 and (p1 & 0x70) == 0:
        return False
    if (p1 | p2) & 1:
        return within_single
    return abs(c) <= abs(a) * 8.882e-16


def arith_operand(rng):
    k = rng.randrange(4)
    if k == 0:
        return random_double(rng)
    if k == 1:
        return float(rng.randint(-10 ** 6, 10 ** 6)) / rng.choice([1, 10, 100, 1000])
    if k == 2:
        return rng.uniform(-1.0, 1.0)
    return struct.unpack("<f", struct.pack("<f", rng.uniform(-100, 100)))[0]


def gen_arith(rng):
    rows = ["# OP P1 BITS1 P2 BITS2 MODE -> RESULT_BITS PRECISION RETURN STATUS"
            "  (accumulator 2 OP accumulator 1; add, sub and cmp by mode)"]
    for _ in range(900):
        op = rng.choice(["add", "sub", "cmp", "mul", "div"])
        a1, a2 = arith_operand(rng), arith_operand(rng)
        if rng.random() < 0.2:   # near each other: the tolerance decides
            a1 = a2 * (1 + rng.choice([1e-17, 1e-16, 5e-16, 1e-9, 5e-8, 2e-7]) * rng.choice([1, -1]))
        if op == "div" and rng.random() < 0.05:
            a1 = 0.0
        p1, p2 = rng.choice(PRECISIONS), rng.choice(PRECISIONS)
        mode = {"add": 0x01, "sub": 0x41, "cmp": rng.choice([0x41, 0x68, 0x49, 0x40]), "mul": 0x01,
                "div": 0x01}[op]
        status, ret = 0, 0
        if op in ("add", "sub", "cmp"):
            prec = p1 | p2 | 0x20
            if op == "add":
                r = a2 + a1
            else:
                r = a2 - a1
                ret = 0 if (r == 0 or equal_for(r, a1, p1, p2, mode)) else (1 if r > 0 else -1)
        else:
            prec = p1 | p2 | 0x40
            if op == "mul":
                r = a2 * a1
            elif a1 == 0:
                r, prec, ret, status = a2, p2, 1, 0x08
            else:
                r = a2 / a1
        rows.append(f"{op} {p1:X} {hexd(a1)} {p2:X} {hexd(a2)} {mode:02X} {hexd(r)} {prec:X} {ret} {status:02X}")
    return rows


# ---- stores and the size-error test -----------------------------------------------

def item_units(d, precision, alignment, rounded):
    """The decimal of d in units of an item's last place, truncated or
    rounded half up on the magnitude."""
    i, x = decimal_of(d, precision)
    q = Fraction(i) * Fraction(10) ** (x + 20 - alignment)
    if rounded:
        q += Fraction(1, 2)
    return q.numerator // q.denominator


def gen_store(rng):
    rows = ["# binary PRECISION BITS ROUND COUNT LIMIT ALIGNMENT SIGNED NATIVE -> ITEM (hex, in memory order)",
            "# display PRECISION BITS ROUND COUNT ALIGNMENT -> DIGITS NEGATIVE",
            "# size PRECISION BITS ROUND C B -> SIZE_ERROR"]
    for _ in range(500):
        d = arith_operand(rng) * 10 ** rng.randint(-3, 12)
        p = rng.choice([1, 2, 8])
        rnd = rng.random() < 0.4
        count = rng.choice([1, 2, 4, 8, 8, 12, 16])
        limit = rng.choice([40, 40, rng.randint(1, 18)])
        alignment = rng.randint(14, 24)
        signed = rng.random() < 0.6
        native = rng.random() < 0.5
        units = item_units(d, p, alignment, rnd)
        if count <= 8:
            x = units % 10 ** limit if limit < 40 else units
        else:   # through the decimal form: a value of more than 40 digits stores 0
            x = units % 10 ** limit if units < 10 ** 40 else 0
        if signed and d < 0:
            x = -x
        raw = (x % (1 << (8 * count))).to_bytes(count, "little" if native else "big")
        rows.append(f"binary {p} {hexd(d)} {int(rnd)} {count} {limit} {alignment} {int(signed)} {int(native)} "
                    f"{raw.hex().upper()}")
    for _ in range(300):
        d = arith_operand(rng) * 10 ** rng.randint(-5, 10)
        p = rng.choice([1, 2, 8])
        rnd = rng.random() < 0.4
        count = rng.randint(1, 20)
        alignment = rng.randint(12, 26)
        units = item_units(d, p, alignment, rnd) % 10 ** count
        digits = str(units).rjust(count, "0")
        rows.append(f"display {p} {hexd(d)} {int(rnd)} {count} {alignment} {digits} {int(units != 0 and d < 0)}")
    for _ in range(500):
        m = rng.randint(0, 18)
        b = rng.randint(14, min(22, 19 + m))   # the item has m + 20 - b >= 1 digits
        rnd = rng.random() < 0.5
        p = rng.choice([1, 2])
        place = Fraction(10) ** m
        k = rng.randrange(5)
        if k == 0:   # just below or at the limit
            d = float(place - rng.choice([1, 5, 50]) * Fraction(10) ** (b - 20 - rng.randint(0, 2)))
        elif k == 1:
            d = float(place)
        else:
            d = arith_operand(rng) * 10 ** rng.randint(-3, 20)
        d *= rng.choice([1, -1])
        a = abs(d)
        if not math.isfinite(d) or a >= 1.001e38:
            err = 1
        elif a <= 9.49e-38:
            err = 0
        else:
            err = int(item_units(d, p, b, rnd) >= 10 ** (m + 20 - b))
        rows.append(f"size {p} {hexd(d)} {int(rnd)} {18 - m} {b} {err}")
    return rows


TABLES = {
    "float_decimal.txt": gen_decimal,
    "float_scale.txt": gen_scale,
    "float_arith.txt": gen_arith,
    "float_store.txt": gen_store,
}

if __name__ == "__main__":
    oracle_tables.main(TABLES, SEED, __file__)
