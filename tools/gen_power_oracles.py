#!/usr/bin/env python3
"""Oracle tables of the powers, the square roots and the extended binary
format.

usage: gen_power_oracles.py [--check] OUTDIR

Writes (or, with --check, compares against) in OUTDIR:
  power_decimal.txt   exact paths (integral and short binary-fraction
                      exponents), square roots and the general path
  power_extended.txt  doubles to the extended format and back, and the
                      rounding of extended values to doubles (ties to even)

An accumulator is written KK:SS:EEEE:<40 digits>. The exact paths follow
square-and-multiply over the exponent's bits (low bit first) and one square
root per binary fraction place, each step the exact value truncated to 39
(32) digits; an integral power that fits in 39 digits must come out exact,
and a larger one below the exact value by less than (n - 1) x 10^-38
(10^-31) of it; with at most two multiplications, by less than one unit in
the 39th (32nd) digit each. Square roots are the exact root truncated. The
general path is the exact value (the decimal module at 90 digits) rounded
half up to 39 (32) digits; values within 10^-3 units of a rounding boundary
are left out.
"""
import math
import sys
import struct
from decimal import Decimal, getcontext
from fractions import Fraction
import oracle_tables

SEED = 0x50A3E7C1
BIAS = oracle_tables.ACC_BIAS
getcontext().prec = 90
sys.set_int_max_str_digits(0)


state = oracle_tables.acc_state
norm = oracle_tables.acc_norm


def acc_of(v, mode):
    if v == 0:
        return state(mode, 0, 0, "0" * 40)
    neg, d, e = norm(v)
    return state(mode | (0x40 if neg else 0), 0, e, d)


def exponent10(v):
    """E - bias of a non-zero rational: 10^(p-1) <= |v| < 10^p."""
    a = abs(v)
    p = len(str(a.numerator)) - len(str(a.denominator))
    while Fraction(10) ** p <= a:
        p += 1
    while Fraction(10) ** (p - 1) > a:
        p -= 1
    return p


def trunc_sig(v, n):
    if v == 0:
        return v
    unit = Fraction(10) ** (exponent10(v) - n)
    q = abs(v) / unit
    t = (q.numerator // q.denominator) * unit
    return -t if v < 0 else t


def root_trunc(v, n):
    """sqrt(v) truncated to n significant digits."""
    p = exponent10(v)
    half = (p + 1) // 2          # 10^(half-1) <= sqrt(v) < 10^half, or one lower
    for e in (half, half - 1, half + 1):
        w = v * Fraction(10) ** (2 * (n - e))
        r = math.isqrt(w.numerator // w.denominator)
        if 10 ** (n - 1) <= r < 10 ** n:
            return Fraction(r) * Fraction(10) ** (e - n)
    raise AssertionError("root digits")


def rand_value(rng, lo, hi, p_lo, p_hi, digits):
    n = rng.randint(lo, min(hi, digits))
    sig = str(rng.randint(1, 9)) + "".join(str(rng.randint(0, 9)) for _ in range(n - 1))
    return Fraction(int(sig)) * Fraction(10) ** (rng.randint(p_lo, p_hi) - n)


def binary_form(y):
    """(e, b) of |y| = 0.m x 2^e: b the position of the lowest set bit from the top."""
    y = abs(y)
    e = 0
    while Fraction(2) ** e <= y:
        e += 1
    while Fraction(2) ** (e - 1) > y:
        e -= 1
    m = y / Fraction(2) ** e      # in [0.5, 1)
    b = 0
    while m != 0:
        b += 1
        m *= 2
        if m >= 1:
            m -= 1
        if b > 200:
            return e, 1000        # not a short binary fraction
    return e, b


def exact_path(y):
    e, b = binary_form(y)
    return e <= 32 and 7 * b - 6 * e <= 32


def simulate_exact(x, y, digits):
    """The exact path: roots for the fraction places, then square-and-multiply."""
    ay = abs(y)
    integer = ay.numerator // ay.denominator
    fraction = ay - integer
    result, mults = Fraction(1), 0
    root = abs(x)
    while fraction != 0:
        root = root_trunc(root, digits)
        fraction *= 2
        if fraction >= 1:
            fraction -= 1
            result = trunc_sig(result * root, digits)
            mults += 1
    square = abs(x)
    bits = integer
    while bits:
        if bits & 1:
            result = trunc_sig(result * square, digits)
            mults += 1
        if bits > 1:
            square = trunc_sig(square * square, digits)
            mults += 1
        bits >>= 1
    if y < 0:
        result = trunc_sig(1 / result, digits)
    odd = y.denominator == 1 and y.numerator % 2 == 1
    return (-result if x < 0 and odd else result), mults


def check_integral_claim(x, y, r, mults, digits):
    if y.denominator != 1 or y < 0:
        return
    exact = abs(x) ** int(y)
    r = abs(r)
    if len(str(exact.numerator)) + len(str(exact.denominator)) < 60 and trunc_sig(exact, digits) == exact:
        assert r == exact, f"{x} ** {y} fits and must be exact"
    # Each truncation loses less than 10^(1 - digits) of its value, so x^n
    # lies below the exact power by less than (n - 1) such parts.
    assert 0 <= exact - r < (int(y) - 1) * Fraction(10) ** (1 - digits) * exact, f"{x} ** {y} strays"
    unit = Fraction(10) ** (exponent10(exact) - digits)
    if mults <= 2:
        assert exact - r < max(mults, 1) * unit, f"{x} ** {y} strays by more than a unit a step"


def decimal_rows(rng):
    rows = ["# exact MODE X Y RESULT: acc2 := x ** y by the exact path",
            "# root MODE X RESULT: acc2 := sqrt(x)",
            "# general MODE X Y RESULT: acc2 := x ** y by the logarithm and exponential"]
    short_fractions = [Fraction(1, 2), Fraction(1, 4), Fraction(3, 4), Fraction(1, 8), Fraction(5, 8)]
    for i in range(240):
        mode = (1, 2)[i % 2]
        digits = 39 if mode == 1 else 32
        shape = i % 4
        if shape == 0:      # small bases, powers that fit
            x = rand_value(rng, 1, 3, 0, 2, digits)
            y = Fraction(rng.randint(2, 40))
        elif shape == 1:    # powers past 39 digits
            x = rand_value(rng, 1, 6, -2, 3, digits)
            y = Fraction(rng.randint(20, 90))
        elif shape == 2:    # short binary fractions
            x = rand_value(rng, 1, digits, -6, 6, digits)
            y = rng.randint(0, 6) + rng.choice(short_fractions)
        else:               # negative exponents
            x = rand_value(rng, 1, 12, -3, 3, digits)
            y = -Fraction(rng.randint(1, 12)) - rng.choice([0, 0, Fraction(1, 2)])
        if shape != 2 and rng.random() < 0.3 and y.denominator == 1:
            x = -x
        assert exact_path(y)
        r, mults = simulate_exact(x, y, digits)
        check_integral_claim(x, y, r, mults, digits)
        rows.append(f"exact {mode:02X} {acc_of(x, mode)} {acc_of(y, mode)} {acc_of(r, mode)}")
    for i in range(160):
        mode = (1, 2)[i % 2]
        digits = 39 if mode == 1 else 32
        x = rand_value(rng, 1, 40 if mode == 1 else 32, -60, 60, digits)
        if i % 5 == 0:
            x = Fraction(rng.randint(1, 99)) ** 2 * Fraction(10) ** (2 * rng.randint(-5, 5))
        rows.append(f"root {mode:02X} {acc_of(x, mode)} {acc_of(root_trunc(x, digits), mode)}")
    count = 0
    while count < 240:
        mode = (1, 2)[count % 2]
        digits = 39 if mode == 1 else 32
        shape = count % 4
        if shape == 0:
            x = rand_value(rng, 1, digits, -3, 4, digits)
            y = rand_value(rng, 1, 8, -1, 1, digits)
        elif shape == 1:    # bases near one, large exponents
            x = 1 + Fraction(rng.choice([-1, 1]) * rng.randint(1, 999), 10 ** rng.randint(5, 12))
            y = rand_value(rng, 3, 12, 4, 11, digits)
        elif shape == 2:    # large and small results
            x = rand_value(rng, 1, digits, -40, 40, digits)
            y = rand_value(rng, 1, 6, -1, 1, digits)
        else:
            x = rand_value(rng, 1, digits, -3, 3, digits)
            y = rand_value(rng, 1, 30, -3, 2, digits)
        if rng.random() < 0.4:
            y = -y
        if exact_path(y) or x == 1:
            continue
        if abs(float(y) * math.log10(float(x))) > 900:
            continue
        exact = Decimal(x.numerator) / Decimal(x.denominator)
        exact = exact ** (Decimal(y.numerator) / Decimal(y.denominator))
        v = Fraction(exact)
        if not Fraction(10) ** -1000 < abs(v) < Fraction(10) ** 1000:
            continue
        unit = Fraction(10) ** (exponent10(v) - digits)
        scaled = v / unit
        frac = scaled - (scaled.numerator // scaled.denominator)
        if abs(frac - Fraction(1, 2)) < Fraction(1, 1000):
            continue
        r = (scaled.numerator // scaled.denominator + (1 if frac >= Fraction(1, 2) else 0)) * unit
        rows.append(f"general {mode:02X} {acc_of(x, mode)} {acc_of(y, mode)} {acc_of(r, mode)}")
        count += 1
    return rows


# ---- the extended format ----------------------------------------------------

def xfp_words(neg, e_biased, m):
    """Six hex words: flags, condition and E; then the ten 14-bit limbs of m."""
    words = [0x38 | (0x40 if neg else 0) | (e_biased << 16)]
    for w in range(5):
        words.append(((m >> (28 * w)) & 0x3FFF) | (((m >> (28 * w + 14)) & 0x3FFF) << 16))
    return ":".join(f"{x:08X}" for x in words)


def double_hex(d):
    return f"{struct.unpack('<Q', struct.pack('<d', d))[0]:016X}"


def xfp_of_double(d):
    f = Fraction(abs(d))
    e = 0
    while Fraction(2) ** e <= f:
        e += 1
    while Fraction(2) ** (e - 1) > f:
        e -= 1
    m = f / Fraction(2) ** e * 2 ** 140
    assert m.denominator == 1
    return xfp_words(d < 0, e + BIAS, m.numerator)


def nearest_double(v):
    """The nearest double of a rational, ties to even (Python rounds so)."""
    return float(v) if v >= 0 else -float(-v)


def extended_rows(rng):
    rows = ["# d2x DOUBLE XFP: the double's exact extended value (and back)",
            "# x2d XFP DOUBLE: the extended value rounded to the nearest double, ties to even"]
    for i in range(200):
        shape = i % 4
        if shape == 0:
            d = rng.uniform(-1e6, 1e6)
        elif shape == 1:
            d = math.ldexp(rng.uniform(0.5, 1), rng.randint(-1021, 1024)) * rng.choice([-1, 1])
        elif shape == 2:
            d = math.ldexp(rng.randint(1, 2 ** 52 - 1), -1074) * rng.choice([-1, 1])   # denormal
        else:
            d = float(rng.randint(1, 2 ** 53)) * rng.choice([-1, 1])
        rows.append(f"d2x {double_hex(d)} {xfp_of_double(d)}")
    for i in range(200):
        shape = i % 4
        neg = rng.random() < 0.5
        e = rng.randint(-1021, 1024) if shape < 3 else rng.randint(-1073, -1022)
        kept = 53 if e >= -1021 else 53 - (-1021 - e)
        top = rng.randint(2 ** 52, 2 ** 53 - 1)
        m = top << 87
        if shape == 0:      # an exact tie
            m = (m & ~((1 << (140 - kept)) - 1)) | (1 << (139 - kept))
        elif shape == 1:    # just above a tie
            m = (m & ~((1 << (140 - kept)) - 1)) | (1 << (139 - kept)) | 1
        else:
            m = rng.randint(2 ** 139, 2 ** 140 - 1)
        v = Fraction(m, 2 ** 140) * Fraction(2) ** e
        d = nearest_double(v)
        if math.isinf(d):
            continue
        rows.append(f"x2d {xfp_words(neg, e + BIAS, m)} {double_hex(-d if neg else d)}")
    return rows


TABLES = {
    "power_decimal.txt": decimal_rows,
    "power_extended.txt": extended_rows,
}


if __name__ == "__main__":
    oracle_tables.main(TABLES, SEED, __file__)
