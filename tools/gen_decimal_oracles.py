#!/usr/bin/env python3
"""Oracle tables for the decimal accumulators: loads, stores, addition,
subtraction, comparison, multiplication and division.

usage: gen_decimal_oracles.py [--check] OUTDIR

Writes (or, with --check, compares against) the tables in OUTDIR:
  decimal_load_store.txt   item bytes -> accumulator, accumulator -> item bytes
  decimal_add.txt          add / subtract / compare in modes 1 and 2, both ranges
  decimal_multiply.txt     products and quotients, both entries of division
  decimal_prepare.txt      rounding for a ROUNDED item, cutting to an item, the size-error test

An accumulator is written KK:SS:EEEE:<40 digits> (kind, status and exponent
in hex, digit 1 first). Every expected value comes from exact integers and
the fractions module, computed from what the values mean; the generator is
seeded, so its output is the same on every run.
"""
import random
from fractions import Fraction
import oracle_tables

SEED = 0x6D3C0A11
BIAS = oracle_tables.ACC_BIAS
STD_MAX, STD_MIN = 32866, 32668


# ---- accumulators ------------------------------------------------------------

state = oracle_tables.acc_state
norm = oracle_tables.acc_norm


def trunc_sig(v, n):
    """v truncated toward zero to n significant digits."""
    if v == 0:
        return v
    neg, a = v < 0, abs(v)
    e = 0
    while a >= 1:
        a /= 10
        e += 1
    while a < Fraction(1, 10):
        a *= 10
        e -= 1
    t = Fraction(int(a * 10 ** n), 10 ** n) * Fraction(10) ** e
    return -t if neg else t


def trunc_at(v, place):
    """v truncated toward zero to a multiple of 10^place."""
    unit = Fraction(10) ** place
    q = abs(v) / unit
    t = (q.numerator // q.denominator) * unit
    return -t if v < 0 else t


def round_half_up_at(v, place):
    unit = Fraction(10) ** place
    q = abs(v) / unit + Fraction(1, 2)
    t = (q.numerator // q.denominator) * unit
    return -t if v < 0 else t


def acc_of(v, kind_mode=1):
    neg, d, e = norm(v)
    return state(kind_mode | (0x40 if neg else 0), 0, e, d)


def value_of(sig, e):
    """A rational of the significand digits string at the exponent E."""
    return Fraction(int(sig)) * Fraction(10) ** (e - BIAS - len(sig))


def rand_sig(rng, lo, hi):
    n = rng.randint(lo, hi)
    s = str(rng.randint(1, 9)) + "".join(str(rng.randint(0, 9)) for _ in range(n - 1))
    return s


def rand_value(rng, lo, hi, e_lo=BIAS - 30, e_hi=BIAS + 30):
    sig = rand_sig(rng, lo, hi)
    v = value_of(sig, rng.randint(e_lo, e_hi))
    return -v if rng.random() < 0.5 else v


def checked(e, mode):
    """(status, E) after the exponent range check."""
    std = (mode & 0x18) == 0x08
    if (e > STD_MAX) if std else (e >= 0xFFFF):
        return 0x80, 0xFFFF
    if (e < STD_MIN) if std else (e < 2):
        return 0x40, 1
    return 0, e


def result_state(v, mode, kind):
    """A non-zero truncated result v with the given kind byte."""
    neg, d, e = norm(v)
    status, e = checked(e, mode)
    return state(kind | (0x40 if neg else 0), status, e, d)


# ---- addition, subtraction, comparison ---------------------------------------

def add_rows(rng):
    rows = ["# add MODE ACC2 ACC1 RESULT RETURN: acc2 := acc2 + acc1 (- under 0x40)",
            "# cmp MODE ACC2 ACC1 RETURN"]
    modes = [0x01, 0x02, 0x09, 0x0A, 0x41, 0x42, 0x49, 0x4A]
    for i in range(600):
        mode = modes[i % len(modes)]
        m = mode & 7
        digits = 39 if m == 1 else 32
        a = rand_value(rng, 1, digits)
        shape = i % 5
        if shape == 0:
            b = -a if mode & 0x40 == 0 else a      # cancels exactly
        elif shape == 1:
            ea = norm(a)[2]
            b = rand_value(rng, 1, digits, ea - 45, ea - 30)   # far below: digits pushed out
        elif shape == 2:
            b = rand_value(rng, 1, digits, STD_MAX - 2, STD_MAX)   # near the top of the range
            a = rand_value(rng, 1, digits, STD_MAX - 2, STD_MAX)
        elif shape == 3:
            b = rand_value(rng, 1, digits, STD_MIN, STD_MIN + 3)
            a = rand_value(rng, 1, digits, STD_MIN, STD_MIN + 3)
        else:
            b = rand_value(rng, 1, digits)
        s1 = -b if mode & 0x40 else b
        e_big = max(norm(a)[2], norm(b)[2])
        exact = a + s1
        r = trunc_sig(trunc_at(exact, e_big - BIAS - 40), digits)
        if r == 0:
            out, ret = state(mode & 0xBF, 0, 0, "0" * 40), 0
        else:
            out, ret = result_state(r, mode, (mode & 0xBF) | m), (1 if r > 0 else -1)
        rows.append(f"add {mode:02X} {acc_of(a, m)} {acc_of(b, m)} {out} {ret}")
    for i in range(300):
        mode = [0x01, 0x21, 0x22][i % 3]
        m = mode & 7
        a = rand_value(rng, 1, 39)
        shape = i % 4
        if shape == 0:
            b = a
        elif shape == 1:
            # Equal once rounded to 38 (31) digits, different before.
            keep = 38 if m == 1 else 31
            base = trunc_sig(a, keep)
            ulp = Fraction(10) ** (norm(base)[2] - BIAS - 40)
            b = base + (ulp * rng.randint(1, 4) if base > 0 else -ulp * rng.randint(1, 4))
            a = base
        elif shape == 2:
            b = -a
        else:
            b = rand_value(rng, 1, 39)
        x, y = a, b
        if mode & 0x20:
            keep = 38 if m == 1 else 31
            x = round_sig(x, keep)
            y = round_sig(y, keep)
        ret = (x > y) - (x < y)
        rows.append(f"cmp {mode:02X} {acc_of(a, m)} {acc_of(b, m)} {ret}")
    return rows


def round_sig(v, n):
    """v rounded half up on the magnitude to n significant digits."""
    neg, d, e = norm(v)
    place = e - BIAS - n
    return round_half_up_at(v, place)


# ---- multiplication and division ---------------------------------------------

def special_divisor(v):
    """The exact paths of division: 2^j x 10^k (j <= 6) by halving, 5, 25
    and 125 x 10^k by doubling to exactly 5."""
    _, d, _ = norm(v)
    sig = d.rstrip("0")
    if len(sig) <= 2 and int(sig) in (1, 2, 4, 8, 16, 32, 64):
        return "halve"
    if sig in ("5", "25", "125"):
        return "five"
    return None


def mul_rows(rng):
    rows = ["# mul MODE ACC2 ACC1 RESULT RETURN: acc2 := acc2 x acc1",
            "# div ENTRY ACC2 ACC1 RESULT RETURN: 4302 to 39 digits, 4301 to the units, m2 mode 2 to 32"]
    short = ["0.5", "25", "7", "99", "1", "1000", "0.01", "3", "50", "0.25", "12"]
    for i in range(500):
        mode = [0x01, 0x02, 0x09, 0x0A][i % 4]
        m = mode & 7
        digits = 39 if m == 1 else 32
        shape = i % 5
        if shape == 0:
            a = rand_value(rng, 1, 38)
            b = Fraction(short[rng.randrange(len(short))]) * Fraction(10) ** rng.randint(-5, 5)
            if rng.random() < 0.5:
                b = -b
            if rng.random() < 0.5:
                a, b = b, a
        elif shape == 1:
            a = rand_value(rng, 39, 39)
            b = rand_value(rng, 39, 39)
        elif shape == 2 and mode & 0x08:
            a = rand_value(rng, 1, digits, BIAS + 40, BIAS + 60)
            b = rand_value(rng, 1, digits, BIAS + 40, BIAS + 60)
            if rng.random() < 0.5:
                a = rand_value(rng, 1, digits, BIAS - 60, BIAS - 40)
                b = rand_value(rng, 1, digits, BIAS - 60, BIAS - 40)
        else:
            a = rand_value(rng, 1, digits)
            b = rand_value(rng, 1, digits)
        if m == 2:
            a, b = trunc_sig(a, 32), trunc_sig(b, 32)
        r = trunc_sig(a * b, digits)
        rows.append(f"mul {mode:02X} {acc_of(a, m)} {acc_of(b, m)} {result_state(r, mode, mode & 0xBF)} "
                    f"{mode & 0x18}")
    for i in range(600):
        entry = ["4302", "4301", "m2"][i % 3]
        digits = 32 if entry == "m2" else 39
        shape = i % 4
        a = rand_value(rng, 1, 33)
        if shape == 0:
            sig = rng.choice(["1", "2", "4", "8", "16", "32", "64", "5", "25", "125"])
            b = Fraction(int(sig)) * Fraction(10) ** rng.randint(-4, 4)
            if rng.random() < 0.5:
                b = -b
        elif shape == 1:
            b = rand_value(rng, 1, 4)
        elif shape == 2:
            b = rand_value(rng, 5, 39)
        else:
            b = rand_value(rng, 1, 39)
        if entry == "4301" and rng.random() < 0.8:
            # Mostly quotients with integer digits.
            a = a * Fraction(10) ** rng.randint(5, 20)
            if abs(a / b) < 1:
                a = b * rng.randint(1, 99999) + (a / 10 ** 40)
                a = trunc_sig(a, 33)
        q = a / b
        special = special_divisor(b)
        _, _, w = norm(trunc_sig(q, 39)) if q != 0 else (0, 0, 0)
        mode = 0x02 if entry == "m2" else 0x01
        if special == "halve" or norm(a)[1] == norm(b)[1] or (special == "five" and (entry != "4301" or w - BIAS > 0)):
            r = trunc_sig(q, digits)   # exact paths: the quotient fits
        elif entry == "4301":
            n_int = w - BIAS
            if n_int <= 0:
                r = Fraction(10) ** (w - BIAS - 1) * (1 if q > 0 else -1)
            else:
                r = trunc_sig(q, min(n_int, 39))
        else:
            r = trunc_sig(q, digits)
        m = mode & 7
        rows.append(f"div {entry} {acc_of(trunc_sig(a, 39), m)} {acc_of(b, m)} {result_state(r, mode, mode)} 0")
    return rows


# ---- loads and stores --------------------------------------------------------

OVERPUNCH_POS = "{ABCDEFGHI"
OVERPUNCH_NEG = "}JKLMNOPQR"


def display_bytes(n_str, zone):
    return bytes(zone + int(c) for c in n_str)


def load_rows(rng):
    rows = ["# load ENTRY COUNT ALIGNMENT ITEM ACC: the item (end address item + length) loaded"]
    for i in range(400):
        kind = ["3312", "3314", "3316", "3318", "3320", "3371", "3414", "3418", "3471", "3473"][i % 10]
        n = rng.randint(1, 39)
        lead = rng.randint(0, 40 - n)
        sig = rand_sig(rng, n, n)
        digits = "0" * lead + sig
        count = len(digits)
        scale = rng.randint(-5, 25)
        neg = kind != "3312" and rng.random() < 0.5
        body = bytearray(display_bytes(digits, 0x30))
        if kind == "3314":
            body[-1] += 0x40 if neg else 0
        elif kind == "3318":
            body[0] += 0x40 if neg else 0
        elif kind == "3316":
            body += b"-" if neg else b"+"
        elif kind == "3320":
            body = bytearray(b"-" if neg else b"+") + body
        elif kind == "3371":
            body = bytearray(int(c) for c in digits) + bytes([0x0D if neg else rng.choice([0x0B, 0x0C])])
        elif kind in ("3414", "3418"):
            at = -1 if kind == "3414" else 0
            body[at] = ord((OVERPUNCH_NEG if neg else OVERPUNCH_POS)[int(digits[at])])
        elif kind in ("3471", "3473"):
            at = -1 if kind == "3471" else 0
            body[at] = (rng.choice([0x40, 0x20]) if neg else 0x30) + int(digits[at])
        v = Fraction(int(digits)) / Fraction(10) ** scale
        v = -v if neg else v
        rows.append(f"load {kind} {count} {20 - scale} {body.hex().upper()} {acc_of(v)}")
    for i in range(300):
        kind = ["3512", "3514", "3612", "3614"][i % 4]
        n = rng.randint(1, 16)
        signed = kind in ("3514", "3614")
        x = rng.getrandbits(8 * n) >> rng.randint(0, 8 * n - 1)
        if signed and rng.random() < 0.5:
            x = (1 << (8 * n)) - x if x else 0
        raw = x.to_bytes(n, "big")
        val = int.from_bytes(raw, "big", signed=signed)
        item = raw if kind in ("3512", "3514") else raw[::-1]
        scale = rng.randint(-5, 25)
        v = Fraction(val) / Fraction(10) ** scale
        acc = acc_of(v) if v != 0 else state(1, 0, 0, "0" * 40)
        rows.append(f"load {kind} {n} {20 - scale} {item.hex().upper()} {acc}")
    for i in range(300):
        kind = ["3712", "3751", "3714", "3716"][i % 4]
        nbytes = rng.randint(1, 16)
        ndig = 2 * nbytes if kind == "3716" else 2 * nbytes - 1
        sig = "".join(str(rng.randint(0, 9)) for _ in range(ndig))
        if rng.random() < 0.1:
            sig = "0" * ndig
        sign = rng.choice([0xA, 0xB, 0xC, 0xD, 0xE, 0xF])
        if kind == "3716":
            raw = bytes.fromhex(sig)
            neg = False
        else:
            raw = bytes.fromhex(sig + f"{sign:X}")
            neg = sign in (0xB, 0xD) if kind == "3712" else (sign == 0xD if kind == "3751" else False)
        scale = rng.randint(-5, 25)
        v = Fraction(int(sig)) / Fraction(10) ** scale
        v = -v if neg else v
        acc = acc_of(v) if v != 0 else state(1, 0, 0, "0" * 40)
        rows.append(f"load {kind} {nbytes} {20 - scale} {raw.hex().upper()} {acc}")
    return rows


def store_rows(rng):
    rows = ["# store ENTRY COUNT LIMIT ALIGNMENT ACC2 ITEM RESULT: ACC2 stored; ITEM bytes end at item + length",
            "# (int32 entries: ITEM is EAX)"]
    display = {"3332": (0x30, None), "3334": (0x30, "te"), "3336": (0x30, "ts"), "3338": (0x30, "le"),
               "3340": (0x30, "ls"), "3348": (0xF0, None), "3350": (0xF0, "te"), "3352": (0xF0, "ts"),
               "3354": (0xF0, "le"), "3356": (0xF0, "ls"), "3391": (0, None), "3393": (0, "u0B"),
               "3395": (0, "u0C"), "3434": (0x30, "to"), "3438": (0x30, "lo"), "3489": (0x30, "t+"),
               "3491": (0x30, "l+"), "3493": (0x30, "t-"), "3495": (0x30, "l-"), "3497": (0x30, "tn"),
               "3499": (0x30, "ln")}
    packed = {"3732": (0, 0xF), "3734": (1, 0xC), "3736": (2, 0), "3771": (1, 0xF), "3773": (1, 0xB),
              "3775": (0, 0xC)}
    binary = {"3532": (False, False), "3534": (True, False), "3536": (False, False), "3538": (True, False),
              "3632": (False, True), "3634": (True, True), "3636": (False, True), "3638": (True, True)}
    int32 = ["3832", "3834", "3836", "3838"]
    kinds = list(display) + list(packed) + list(binary) + int32
    for i in range(1200):
        kind = kinds[i % len(kinds)]
        v = rand_value(rng, 1, 39, BIAS - 25, BIAS + 39)
        scale = rng.randint(-5, 25)
        alignment = 20 - scale
        rnd = rng.random() < 0.4
        acc = acc_of(v)
        if rnd:
            acc = f"{int(acc[:2], 16) | 0x80:02X}" + acc[2:]
        place = -scale
        stored = round_half_up_at(v, place) if rnd else trunc_at(v, place)
        neg = stored < 0
        units = abs(stored) / Fraction(10) ** place   # an integer: the item's digits
        units = units.numerator
        limit = 40
        if kind in display:
            zone, form = display[kind]
            count = rng.randint(1, 40)
            dstr = str(units % 10 ** count).rjust(count, "0")
            nonzero = int(dstr) != 0
            negative = neg and nonzero
            body = bytearray(display_bytes(dstr, zone))
            ebc = zone == 0xF0
            if form in ("te", "le"):
                at = -1 if form == "te" else 0
                if ebc:
                    body[at] &= 0xDF if negative else 0xCF
                elif negative:
                    body[at] += 0x40
            elif form == "ts":
                body += bytes([(0x60 if negative else 0x4E) if ebc else (0x2D if negative else 0x2B)])
            elif form == "ls":
                body = bytearray([(0x60 if negative else 0x4E) if ebc else (0x2D if negative else 0x2B)]) + body
            elif form and form[0] == "u":
                body += bytes([0x0D if negative else int(form[1:], 16)])
            elif form in ("to", "lo", "tn", "ln"):
                at = -1 if form[0] == "t" else 0
                d = body[at] - 0x30
                if negative:
                    body[at] = ord("}JKLMNOPQR"[d])
                elif form[1] == "o":
                    body[at] = ord("{ABCDEFGHI"[d])
            elif form in ("t+", "l+", "t-", "l-"):
                at = -1 if form[0] == "t" else 0
                if negative:
                    body[at] += 0x10 if form[1] == "+" else -0x10
            result = 0 if not nonzero else (0x30040 if neg else 0x10000)
            rows.append(f"store {kind} {count} {limit} {alignment} {acc} {bytes(body).hex().upper()} {result:X}")
        elif kind in packed:
            flags, sign = packed[kind]
            nbytes = rng.randint(1, 20)
            ndig = 2 * nbytes if flags == 2 else 2 * nbytes - 1
            dstr = str(units % 10 ** ndig).rjust(ndig, "0")
            nonzero = int(dstr) != 0
            if flags != 2:
                s = 0xD if (flags == 1 and nonzero and neg) else sign
                dstr += f"{s:X}"
            result = 0 if not nonzero else (0x30040 if neg else 0x10000)
            rows.append(f"store {kind} {nbytes} {limit} {alignment} {acc} {dstr} {result:X}")
        elif kind in binary:
            signed, native = binary[kind]
            nbytes = rng.randint(1, 16)
            k = (norm(stored)[2] - BIAS - place) if stored != 0 else 0
            if kind in ("3536", "3538", "3636", "3638"):
                limit = rng.randint(1, 39)
            x = 0 if k > 40 else units % 10 ** limit
            if signed and neg:
                x = -x
            raw = (x % (1 << (8 * nbytes))).to_bytes(nbytes, "big")
            if native:
                raw = raw[::-1]
            rows.append(f"store {kind} {nbytes} {limit} {alignment} {acc} {raw.hex().upper()} 0")
        else:
            if kind in ("3836", "3838"):
                limit = rng.randint(1, 12)
            k = (norm(stored)[2] - BIAS - place) if stored != 0 else 0
            x = 0 if k > 40 else units % 10 ** limit
            if kind in ("3834", "3838") and neg:
                x = -x
            rows.append(f"store {kind} 0 {limit} {alignment} {acc} {x % (1 << 32):08X} 0")
    return rows


def load_store_rows(rng):
    return load_rows(rng) + store_rows(rng)


def digits_to_place(v, alignment):
    """Accumulator digits down to the place of the alignment (20 - scale)."""
    return norm(v)[2] - (BIAS - 20) - alignment


def prepare_rows(rng):
    rows = ["# round ALIGNMENT ACC2 RESULT RETURN: _tMc3902 at the item's last place",
            "# cut P A ACC2 RESULT RETURN: _tMc3905 to the item from place A up to place P",
            "# size C B ACC2 RETURN: _tMc4002, C = 18 - integer positions, B the alignment"]
    for i in range(300):
        v = rand_value(rng, 1, 39, BIAS - 10, BIAS + 25)
        alignment = rng.randint(-5, 45)
        k = digits_to_place(v, alignment)
        kind = 0x41 if v < 0 else 0x01
        pending = kind | rng.choice([0x80, 0x20, 0xA0, 0])
        keep = 38 if pending & 0x20 else 39   # the digits kept when the place is out of reach
        if 0 <= k < keep:
            r = round_half_up_at(v, alignment - 20)
        else:
            r = round_sig(v, keep)
        if r == v:
            ret = -1
        elif r == 0:
            ret = 0
        else:
            ret = 1 if norm(r)[2] > norm(v)[2] else 0
        out = state(kind, 0, 0, "0" * 40) if r == 0 else state(kind, 0, norm(r)[2], norm(r)[1])
        before = state(pending, 0, norm(v)[2], norm(v)[1])
        rows.append(f"round {alignment} {before} {out} {ret}")
    for i in range(300):
        v = rand_value(rng, 1, 39, BIAS - 10, BIAS + 30)
        a = rng.randint(-5, 45)
        m = rng.randint(1, 39)
        p = a + m
        t = trunc_at(v, a - 20)
        top = Fraction(10) ** (p - 20)
        kept = abs(t) - (abs(t) // top) * top if abs(t) >= top else abs(t)
        kept = kept.numerator // kept.denominator * Fraction(10) ** 0 if kept.denominator == 1 else kept
        status = 0x80 if abs(t) >= top and abs(t) - kept != 0 else 0
        kind = 0x41 if v < 0 else 0x01
        if kept == 0:
            out, ret = state(kind, status, 0, "0" * 40), 0
        else:
            _, d, e = norm(kept)
            out, ret = state(kind, status, e, d), e
        rows.append(f"cut {p} {a} {acc_of(v)} {out} {ret}")
    for i in range(300):
        m = rng.randint(1, 30)
        b = rng.randint(-5, 19 + m)   # the item's last place lies below its integer positions
        shape = i % 3
        if shape == 0:
            # Just below 10^m by less than a unit of the item's last place, or just above.
            ulp = Fraction(10) ** (b - 20)
            v = Fraction(10) ** m - ulp * Fraction(rng.randint(1, 9), 10) * rng.choice([1, -1])
            v = trunc_sig(v, 39)
        else:
            v = rand_value(rng, 1, 39, BIAS + m - 2, BIAS + m + 2)
        if v == 0:
            v = Fraction(1)
        if rng.random() < 0.5:
            v = -v
        kind = (0x41 if v < 0 else 0x01) | rng.choice([0x80, 0x00, 0x20])
        status = rng.choice([0] * 9 + [0x01, 0x40, 0x80])
        k = digits_to_place(v, b)
        r = v
        if kind & 0xA0:
            keep = 39 if not kind & 0x20 else 38
            if kind & 0x80 and 0 <= k < keep:
                r = round_half_up_at(v, b - 20)
            elif kind & 0x20 and not (kind & 0x80 and 0 <= k < keep):
                r = round_sig(v, 38)
        ret = 1 if status != 0 or abs(r) >= Fraction(10) ** m else 0
        rows.append(f"size {18 - m} {b} {state(kind, status, norm(v)[2], norm(v)[1])} {ret}")
    return rows


TABLES = {
    "decimal_load_store.txt": load_store_rows,
    "decimal_add.txt": add_rows,
    "decimal_multiply.txt": mul_rows,
    "decimal_prepare.txt": prepare_rows,
}


if __name__ == "__main__":
    oracle_tables.main(TABLES, SEED, __file__)
