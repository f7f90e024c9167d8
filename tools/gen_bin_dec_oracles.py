#!/usr/bin/env python3
"""Oracle tables for binary to and from decimal items and register-held
decimal arithmetic.

usage: gen_bin_dec_oracles.py [--check] OUTDIR

Writes (or, with --check, compares against) the tables in OUTDIR:
  bin_dec_loads.txt     display, unpacked and packed items to 32- and 64-bit binary
  bin_dec_stores.txt    32- and 64-bit binary values to those items
  bin_dec_register.txt  decimal arithmetic on register words and slots

Item bytes and expected values come from what the items mean (Python
integers and byte strings), never from the routines under test. The
generator is seeded, so its output is the same on every run.

Rows:
  load   CODE WIDTH N ITEM_HEX VALUE_HEX     WIDTH 32 or 64 (the value's bits)
  store  CODE WIDTH N VALUE_HEX ITEM_HEX EAX_HEX
  reg    FORMAT OP N Y_HEX X_HEX RESULT_HEX  FORMAT aw ew as es pw ps
"""
import random
import oracle_tables

SEED = 0x5162B1DE
M32 = (1 << 32) - 1
M64 = (1 << 64) - 1

OVERPUNCH_POS = b"{ABCDEFGHI"
OVERPUNCH_NEG = b"}JKLMNOPQR"

STATUS_ZERO, STATUS_POS, STATUS_NEG = 0, 0x10000, 0x30040


def hexs(bs):
    return bytes(bs).hex() if bs else "-"


def random_digits(rng, count):
    """A digit string of `count` digits, often with leading zeros or all zero."""
    pick = rng.random()
    if pick < 0.05:
        return "0" * count
    if pick < 0.15:
        return "9" * count
    s = "".join(rng.choice("0123456789") for _ in range(count))
    if pick < 0.3 and count > 1:
        k = rng.randrange(1, count)
        s = "0" * k + s[k:]
    return s


# ---- loads -----------------------------------------------------------------

def sign_digit(rng, kind, d, negative):
    """The byte of an embedded sign carrying digit d."""
    if kind == "zone":
        if negative:
            return rng.choice([0x70, 0xD0, 0xB0]) + d
        return rng.choice([0x30, 0xC0, 0xF0, 0xA0, 0xE0]) + d
    if kind == "overpunch":
        if negative:
            return rng.choice([OVERPUNCH_NEG[d], 0x70 + d])
        return rng.choice([OVERPUNCH_POS[d], 0x30 + d])
    if kind == "offset":
        if negative:
            return rng.choice([0x40, 0x20]) + d
        return 0x30 + d
    raise ValueError(kind)


def separate_sign(rng, kind, negative):
    if kind == "separate":
        return rng.choice(b"-,\x60") if negative else rng.choice(b"+ \x4e")
    if kind == "unpacked":
        return 0x0D if negative else rng.choice([0x0B, 0x0C, 0x0F])
    raise ValueError(kind)


# code: (place, sign kind, fixed digit count or None, value bits)
DISPLAY_LOADS = {}
for i in range(1, 10):
    DISPLAY_LOADS["51%02d" % i] = ("trailing_embedded", "zone", i, 32)
for code, n in (("6903", 3), ("6904", 4), ("6905", 5), ("6906", 6)):
    DISPLAY_LOADS[code] = ("none", None, n, 32)
for codes, place, kind in (
        (("5201", "5601", "5606"), "none", None),
        (("5202", "5602", "5607"), "trailing_embedded", "zone"),
        (("5203", "5603", "5608"), "trailing_separate", "separate"),
        (("5204", "5604", "5609"), "leading_embedded", "zone"),
        (("5205", "5605", "5610"), "leading_separate", "separate"),
        (("5260", "5660", "5661"), "trailing_separate", "unpacked"),
        (("5302", "5702", "5707"), "trailing_embedded", "overpunch"),
        (("5304", "5704", "5709"), "leading_embedded", "overpunch"),
        (("5360", "5760", "5761"), "trailing_embedded", "offset"),
        (("5363", "5763", "5764"), "leading_embedded", "offset")):
    DISPLAY_LOADS[codes[0]] = (place, kind, None, 32)
    DISPLAY_LOADS[codes[1]] = (place, kind, None, 64)
    DISPLAY_LOADS[codes[2]] = (place, kind, None, 64)

# code: (sign kind, value bits); the count is in bytes
PACKED_LOADS = {}
for codes, kind in ((("5401", "5801", "5802"), "bd"), (("5420", "5820", "5821"), "d"),
                    (("5413", "5813", "5814"), "ignored"), (("5408", "5808", "5809"), "none")):
    PACKED_LOADS[codes[0]] = (kind, 32)
    PACKED_LOADS[codes[1]] = (kind, 64)
    PACKED_LOADS[codes[2]] = (kind, 64)


def display_item(rng, place, kind, digits, negative, unpacked):
    ds = [int(c) for c in digits]
    if unpacked:
        body = list(ds)
    else:
        zone = rng.choice([0x30, 0xF0])
        body = [zone + d for d in ds]
    if place == "trailing_embedded" and ds:
        body[-1] = sign_digit(rng, kind, ds[-1], negative)
    elif place == "leading_embedded" and ds:
        body[0] = sign_digit(rng, kind, ds[0], negative)
    elif place == "trailing_separate":
        body.append(separate_sign(rng, kind, negative))
    elif place == "leading_separate":
        body.insert(0, separate_sign(rng, kind, negative))
    return body


def signed_value(magnitude, negative, bits):
    mask = M32 if bits == 32 else M64
    return (-magnitude if negative else magnitude) & mask


def gen_loads(rng):
    lines = []
    for code, (place, kind, fixed, bits) in DISPLAY_LOADS.items():
        widths = [fixed] if fixed else (list(range(1, 13)) if bits == 32 else list(range(1, 25)))
        for n in widths:
            for _ in range(3 if fixed else 2):
                digits = random_digits(rng, n)
                negative = kind is not None and rng.random() < 0.5
                item = display_item(rng, place, kind, digits, negative, kind == "unpacked")
                if bits == 64:
                    digits = digits[-20:]   # a 64-bit load reads the low-order 20 digits
                v = signed_value(int(digits), negative, bits)
                lines.append(f"load {code} {bits} {n} {hexs(item)} {v:x}")
    for code, (kind, bits) in PACKED_LOADS.items():
        for nbytes in (range(1, 8) if bits == 32 else range(1, 16)):
            for _ in range(3):
                if kind == "none":
                    digits = random_digits(rng, 2 * nbytes)
                    item = list(bytes.fromhex(digits))
                    negative = False
                else:
                    digits = random_digits(rng, 2 * nbytes - 1)
                    nibble = rng.choice(range(0xA, 0x10))
                    item = list(bytes.fromhex(digits + "%x" % nibble))
                    negative = {"bd": nibble in (0xB, 0xD), "d": nibble == 0xD, "ignored": False}[kind]
                if bits == 64:
                    # a 64-bit load reads the last 13 bytes
                    keep = 26 if kind == "none" else 25
                    digits = digits[-keep:]
                v = signed_value(int(digits), negative, bits)
                lines.append(f"load {code} {bits} {nbytes} {hexs(item)} {v:x}")
    return lines


# ---- stores ----------------------------------------------------------------

# code: (place, writer, value bits); 64-bit pairs store slot B (even) or C (odd)
DISPLAY_STORES = {}
for c32, c64, place, writer in (
        ("5216", "5616", "none", "ascii"),
        ("5218", "5618", "trailing_embedded", "ascii"),
        ("5220", "5620", "trailing_separate", "ascii"),
        ("5222", "5622", "leading_embedded", "ascii"),
        ("5224", "5624", "leading_separate", "ascii"),
        ("5232", "5632", "none", "ebcdic"),
        ("5234", "5634", "trailing_embedded", "ebcdic"),
        ("5236", "5636", "trailing_separate", "ebcdic"),
        ("5238", "5638", "leading_embedded", "ebcdic"),
        ("5240", "5640", "leading_separate", "ebcdic"),
        ("5270", "5670", "none", "unpacked"),
        ("5272", "5672", "trailing_separate", "unpacked_b"),
        ("5274", "5674", "trailing_separate", "unpacked_c"),
        ("5318", "5718", "trailing_embedded", "overpunch"),
        ("5322", "5722", "leading_embedded", "overpunch"),
        ("5370", "5770", "trailing_embedded", "overpunch_negative"),
        ("5372", "5772", "leading_embedded", "overpunch_negative"),
        ("5374", "5774", "trailing_embedded", "plus_0x10"),
        ("5376", "5776", "leading_embedded", "plus_0x10"),
        ("5378", "5778", "trailing_embedded", "minus_0x10"),
        ("5380", "5780", "leading_embedded", "minus_0x10")):
    DISPLAY_STORES[c32] = (place, writer, 32)
    DISPLAY_STORES[c64] = (place, writer, 64)
    DISPLAY_STORES["%04d" % (int(c64) + 1)] = (place, writer, 64)

PACKED_STORES = {}
for c32, c64, nibbles in (("5404", "5804", "F"), ("5406", "5806", "CD"), ("5430", "5830", "FD"),
                          ("5432", "5832", "BD"), ("5434", "5834", "C"), ("5411", "5811", None)):
    PACKED_STORES[c32] = (nibbles, 32)
    PACKED_STORES[c64] = (nibbles, 64)
    PACKED_STORES["%04d" % (int(c64) + 1)] = (nibbles, 64)


def store_magnitude(value, bits, is_signed):
    """The magnitude stored and whether the value is negative."""
    top = 1 << (bits - 1)
    if is_signed and value & top:
        return (1 << bits) - value, True
    return value, False


def display_bytes(place, writer, n, magnitude, negative):
    stored = magnitude % 10 ** n
    digits = [int(c) for c in str(stored).zfill(n)] if n else []
    shown_negative = negative and stored != 0
    status = STATUS_ZERO if stored == 0 else STATUS_NEG if shown_negative else STATUS_POS
    fill = {"ebcdic": 0xF0, "unpacked": 0, "unpacked_b": 0, "unpacked_c": 0}.get(writer, 0x30)
    body = [fill + d for d in digits]
    eax = status
    if place in ("trailing_embedded", "leading_embedded") and body:
        i = -1 if place == "trailing_embedded" else 0
        d = digits[i]
        if writer == "ascii":
            body[i] = (0x70 if shown_negative else 0x30) + d
        elif writer == "ebcdic":
            body[i] = (0xD0 if shown_negative else 0xC0) + d
        elif writer == "overpunch":
            body[i] = (OVERPUNCH_NEG if shown_negative else OVERPUNCH_POS)[d]
        elif writer == "overpunch_negative":
            body[i] = OVERPUNCH_NEG[d] if shown_negative else 0x30 + d
        elif writer == "plus_0x10":
            body[i] = (0x40 if shown_negative else 0x30) + d
        elif writer == "minus_0x10":
            body[i] = (0x20 if shown_negative else 0x30) + d
    elif place in ("trailing_separate", "leading_separate"):
        c = {"ascii": (0x2B, 0x2D), "ebcdic": (0x4E, 0x60),
             "unpacked_b": (0x0B, 0x0D), "unpacked_c": (0x0C, 0x0D)}[writer][shown_negative]
        if place == "trailing_separate":
            body.append(c)
        else:
            body.insert(0, c)
        if writer in ("ascii", "ebcdic"):
            eax = status << 8 | c
    return body, eax


def packed_bytes(nibbles, n, magnitude, negative):
    stored = magnitude % 10 ** n
    shown_negative = negative and stored != 0
    status = STATUS_ZERO if stored == 0 else STATUS_NEG if shown_negative else STATUS_POS
    if nibbles is None:
        text = str(stored).zfill(n) if n else ""
        if len(text) % 2:
            text = "0" + text
        return list(bytes.fromhex(text)) if text else [], status
    sign = {"F": "f", "C": "c", "CD": "dc", "FD": "df", "BD": "db"}[nibbles]
    sign = sign[1] if len(sign) == 2 and not shown_negative else sign[0]
    text = (str(stored).zfill(n) if n else "") + sign
    if len(text) % 2:
        text = "0" + text
    return list(bytes.fromhex(text)), status


def store_values(rng, bits):
    top = 1 << (bits - 1)
    values = [0, 1, (1 << bits) - 1, top, top - 1, top + 1]
    maxd = 10 if bits == 32 else 19
    for _ in range(40):
        d = rng.randrange(1, maxd + 1)
        v = rng.randrange(10 ** (d - 1), 10 ** d) if d > 1 else rng.randrange(10)
        v = min(v, top - 1)
        values.append(v if rng.random() < 0.5 else (-v) & ((1 << bits) - 1))
    return values


def gen_stores(rng):
    lines = []
    for code, spec in list(DISPLAY_STORES.items()) + list(PACKED_STORES.items()):
        bits = spec[-1]
        maxn = 11 if bits == 32 else 21
        for v in store_values(rng, bits):
            n = rng.randrange(0, maxn + 1)
            if code in DISPLAY_STORES:
                place, writer, _ = spec
                magnitude, negative = store_magnitude(v, bits, place != "none")
                body, eax = display_bytes(place, writer, n, magnitude, negative)
            else:
                nibbles, _ = spec
                magnitude, negative = store_magnitude(v, bits, nibbles in ("CD", "FD", "BD"))
                body, eax = packed_bytes(nibbles, n, magnitude, negative)
            lines.append(f"store {code} {bits} {n} {v:x} {hexs(body)} {eax:x}")
    return lines


# ---- register-held decimal arithmetic --------------------------------------

FORMATS = {  # name: (digits, coding)
    "aw": (4, "ascii"), "ew": (4, "ebcdic"), "as": (8, "ascii"), "es": (8, "ebcdic"),
    "pw": (7, "packed"), "ps": (15, "packed"),
}


def reg_encode(fmt, magnitude, sign):
    """sign: the lowest byte's zone (display) or the sign nibble (packed)."""
    width, coding = FORMATS[fmt]
    text = str(magnitude % 10 ** width).zfill(width)
    if coding == "packed":
        return int(text + "%x" % sign, 16)
    plain = 0xF0 if coding == "ebcdic" else 0x30
    v = 0
    for i, c in enumerate(reversed(text)):
        v |= ((sign if i == 0 else plain) | int(c)) << (8 * i)
    return v


def reg_random(rng, fmt):
    """A register value, its magnitude and whether it reads as negative."""
    width, coding = FORMATS[fmt]
    m = int(random_digits(rng, width))
    if coding == "packed":
        sign = rng.choice([0xA, 0xB, 0xC, 0xD, 0xE, 0xF])
        negative = sign in (0xB, 0xD)
    elif coding == "ascii":
        sign = rng.choice([0x30, 0x70])
        negative = sign == 0x70
    else:
        sign = rng.choice([0xF0, 0xC0, 0xD0, 0xB0])
        negative = sign in (0xD0, 0xB0)
    return reg_encode(fmt, m, sign), m, negative, sign


def signed_sign(fmt, negative):
    coding = FORMATS[fmt][1]
    if coding == "packed":
        return 0xD if negative else 0xC
    if coding == "ascii":
        return 0x70 if negative else 0x30
    return 0xD0 if negative else 0xC0


def unsigned_sign(fmt, y_sign):
    coding = FORMATS[fmt][1]
    return y_sign if coding == "packed" else (0xF0 if coding == "ebcdic" else 0x30)


def signed_result(fmt, r):
    width = FORMATS[fmt][0]
    m = abs(r) % 10 ** width
    return reg_encode(fmt, m, signed_sign(fmt, r < 0 and m != 0))


def kept_sign(fmt, sign, negative, m):
    return signed_sign(fmt, False) if m == 0 and negative else sign


def scale_up_expected(fmt, y, m, negative, sign, n, vacated):
    width, coding = FORMATS[fmt]
    r = 0 if n >= width else (m * 10 ** n) % 10 ** width
    s = kept_sign(fmt, sign, negative, r)
    if coding == "packed":
        return reg_encode(fmt, r, s)
    v = reg_encode(fmt, r, s)
    for i in range(1, min(n, width)):
        v = (v & ~(0xF0 << (8 * i))) | (vacated << (8 * i))
    return v


def gen_register(rng):
    lines = []
    for fmt, (width, coding) in FORMATS.items():
        ops = ["addu", "adds", "diff", "subs", "neg", "cmp"]
        for _ in range(60):
            y, my, ny, sy = reg_random(rng, fmt)
            x, mx, nx, sx = reg_random(rng, fmt)
            vy = -my if ny else my
            vx = -mx if nx else mx
            for op in ops:
                if op == "addu":
                    r = reg_encode(fmt, (my + mx), unsigned_sign(fmt, sy))
                elif op == "diff":
                    r = reg_encode(fmt, abs(my - mx), unsigned_sign(fmt, sy))
                elif op == "adds":
                    r = signed_result(fmt, vy + vx)
                elif op == "subs":
                    r = signed_result(fmt, vy - vx)
                elif op == "neg":
                    r = signed_result(fmt, -vy)
                else:
                    r = (1 if vy > vx else -1 if vy < vx else 0) & M32
                lines.append(f"reg {fmt} {op} 0 {y:x} {x:x} {r:x}")
        for n in range(0, width + 2):
            for _ in range(4):
                y, my, ny, sy = reg_random(rng, fmt)
                plain = 0 if coding == "packed" else (0xF0 if coding == "ebcdic" else 0x30)
                lines.append(f"reg {fmt} up {n} {y:x} 0 {scale_up_expected(fmt, y, my, ny, sy, n, plain):x}")
                if fmt == "aw":
                    lines.append(f"reg {fmt} up0 {n} {y:x} 0 {scale_up_expected(fmt, y, my, ny, sy, n, 0):x}")
                for op in ("down", "round"):
                    if n >= width:
                        q = 0
                    elif op == "down":
                        q = my // 10 ** n
                    else:
                        q = (my + (5 * 10 ** (n - 1) if n else 0)) // 10 ** n
                    q %= 10 ** width
                    r = reg_encode(fmt, q, kept_sign(fmt, sy, ny, q))
                    lines.append(f"reg {fmt} {op} {n} {y:x} 0 {r:x}")
    return lines


TABLES = {
    "bin_dec_loads.txt": gen_loads,
    "bin_dec_stores.txt": gen_stores,
    "bin_dec_register.txt": gen_register,
}


if __name__ == "__main__":
    oracle_tables.main(TABLES, SEED, __file__)
