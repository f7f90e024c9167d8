#!/usr/bin/env python3
"""Oracle tables for the alphanumeric comparisons of generated code.

usage: gen_alnum_oracles.py [--check] OUTDIR

Writes (or, with --check, compares against) tests/data/alnum_compare.txt:
  padded OP1 OP2 S20 S40     byte comparison, the shorter padded with 0x20 / 0x40
  repeat ITEM LIT S          the item against the literal repeated over it (empty: a space)
  dbcs   OP1 OP2 S           common part by bytes; a longer operand's tail equal only
                             when it is 0x20 bytes and double-byte space pairs (81 40)
  table  W0 ... W255         the collating weights of the table rows below
  collate OP1 OP2 S20 S40    through the weights, padded with 0x20 / 0x40
  crepeat ITEM LIT S         through the weights against the repeated literal

and tests/data/alnum_moves.txt:
  move CODE SRC SLEN DLEN WANT     a move entry of two lengths (SLEN may be negative)
  movan BUF S O SLEN F D FILL WANT the general move inside one buffer BUF: source at
                                   offset S, destination at offset O; WANT is the buffer
                                   after it, as a byte-by-byte left-to-right move leaves it

Operands are hex ("-" when empty). Each sign is that of (operand 2 - operand
1), as -1, 0 or 1; for the repeat rows operand 1 is the item and operand 2
the literal. Pairs come in both orders. Every expected sign is computed from
what the comparison means (Python byte strings, padded or repeated, compared
as sequences), never from the routines under test. The generator is seeded,
so its output is the same on every run.
"""
import random
import oracle_tables

SEED = 0x41C0A701
DBCS_SPACE = b"\x81\x40"

# Bytes chosen so that pads, near-pads, letters of both cases, ties under the
# table and the ends of the byte range meet often.
ALPHABET = bytes([0x00, 0x1F, 0x20, 0x21, 0x3F, 0x40, 0x41, 0x42, 0x61, 0x62, 0x7F, 0x80, 0x81, 0xFF])


def hx(b):
    return b.hex().upper() if b else "-"


def sign(v):
    return (v > 0) - (v < 0)


def cmp_bytes(op1, op2):
    return sign((op2 > op1) - (op2 < op1))


def padded(op1, op2, pad):
    n = max(len(op1), len(op2))
    return cmp_bytes(op1.ljust(n, bytes([pad])), op2.ljust(n, bytes([pad])))


def repeated(lit, n):
    lit = lit or b" "
    return (lit * (n // len(lit) + 1))[:n]


def is_space_tail(tail):
    i = 0
    while i < len(tail):
        if tail[i] == 0x20:
            i += 1
        elif tail[i:i + 2] == DBCS_SPACE:
            i += 2
        else:
            return False
    return True


def dbcs(op1, op2):
    n = min(len(op1), len(op2))
    s = cmp_bytes(op1[:n], op2[:n])
    if s or len(op1) == len(op2):
        return s
    longer, sign_if_greater = (op1, -1) if len(op1) > len(op2) else (op2, 1)
    return 0 if is_space_tail(longer[n:]) else sign_if_greater


def weights(weight, b):
    return [weight[c] for c in b]


def collate(op1, op2, pad, weight):
    n = max(len(op1), len(op2))
    a, b = weights(weight, op1.ljust(n, bytes([pad]))), weights(weight, op2.ljust(n, bytes([pad])))
    return sign((b > a) - (b < a))


def operand(rng, lo=0, hi=40):
    n = rng.randint(lo, hi)
    kind = rng.random()
    if kind < 0.5:
        return bytes(rng.choice(ALPHABET) for _ in range(n))
    return bytes(rng.choice(b"AB ") for _ in range(n))


def related_pair(rng):
    """Two operands that often share a prefix and differ in a tail of pads or near-pads."""
    base = operand(rng)
    shape = rng.random()
    if shape < 0.25:
        return base, operand(rng)
    other = base[:rng.randint(0, len(base))]
    tail = bytes(rng.choice(b"\x20\x20\x20\x40\x40\x1f\x21\x3f\x41") for _ in range(rng.randint(0, 6)))
    if shape < 0.5:
        return base, other + tail
    return base + tail, base


def dbcs_pair(rng):
    base = operand(rng, 0, 20)
    tail = b""
    for _ in range(rng.randint(0, 5)):
        tail += rng.choice([b" ", DBCS_SPACE, DBCS_SPACE, b"\x81", b"\x40", b"A"])
    return (base + tail, base) if rng.random() < 0.5 else (base, base + tail)


def make_weights(rng):
    """Weights with many ties: a-z share A-Z's weights, other bytes fall into 48 classes."""
    w = [rng.randrange(48) for _ in range(256)]
    for c in range(26):
        w[0x61 + c] = w[0x41 + c]
    return w


def compare_table(rng):
    rows = []
    for _ in range(300):
        a, b = related_pair(rng)
        for op1, op2 in ((a, b), (b, a)):
            rows.append(f"padded {hx(op1)} {hx(op2)} {padded(op1, op2, 0x20)} {padded(op1, op2, 0x40)}")
    for _ in range(300):
        lit = operand(rng, 0, 5)
        n = rng.randint(0, 40)
        item = repeated(lit, n)
        if item and rng.random() < 0.6:
            k = rng.randrange(n)
            item = item[:k] + bytes([rng.choice(ALPHABET)]) + item[k + 1:]
        rows.append(f"repeat {hx(item)} {hx(lit)} {cmp_bytes(item, repeated(lit, len(item)))}")
    for _ in range(200):
        a, b = dbcs_pair(rng)
        for op1, op2 in ((a, b), (b, a)):
            rows.append(f"dbcs {hx(op1)} {hx(op2)} {dbcs(op1, op2)}")
    weight = make_weights(rng)
    rows.append("table " + " ".join(str(v) for v in weight))
    for _ in range(300):
        a, b = related_pair(rng)
        if rng.random() < 0.3:   # the same text in the other case
            b = a.swapcase()
        for op1, op2 in ((a, b), (b, a)):
            rows.append(f"collate {hx(op1)} {hx(op2)} {collate(op1, op2, 0x20, weight)} "
                        f"{collate(op1, op2, 0x40, weight)}")
    for _ in range(200):
        lit = operand(rng, 0, 4)
        n = rng.randint(0, 40)
        item = repeated(lit, n)
        if rng.random() < 0.3:
            item = item.swapcase()
        if item and rng.random() < 0.5:
            k = rng.randrange(n)
            item = item[:k] + bytes([rng.choice(ALPHABET)]) + item[k + 1:]
        full = repeated(lit, len(item))
        s = sign((weights(weight, full) > weights(weight, item)) - (weights(weight, full) < weights(weight, item)))
        rows.append(f"crepeat {hx(item)} {hx(lit)} {s}")
    return ["# generated by tools/gen_alnum_oracles.py; do not edit"] + rows


def move_result(code, src, slen, dlen):
    s = src[:max(slen, 0)]
    d = max(dlen, 0)
    space = b"@" if code in ("0605", "0608", "0631") else b" "
    if code in ("0601", "0605"):
        return s[:d].ljust(d, space)
    if code == "0602":
        return repeated(src if slen > 0 else b"", d) if slen > 0 else b" " * d
    if code in ("0604", "0608"):
        return s[len(s) - d:] if len(s) >= d else s.rjust(d, space)
    return s[::-1][:d].ljust(d, space)     # 0611, 0631: the source backwards


def movan_result(buf, s, o, slen, f, d, fill):
    out = bytearray(buf)
    for i in range(f):
        out[o + i] = fill
    if d > f:
        n = min(d - f, max(slen, 0))
        for i in range(n):              # one byte at a time, upwards
            out[o + f + i] = out[s + i]
        for i in range(f + n, d):
            out[o + i] = fill
    return bytes(out)


def moves_table(rng):
    rows = []
    for code in ("0601", "0605", "0602", "0604", "0608", "0611", "0631"):
        for _ in range(60):
            src = bytes(rng.choice(b"ABCDEFGH") for _ in range(rng.randint(0, 12)))
            slen = len(src) if rng.random() < 0.85 else rng.choice([0, -1, -7])
            dlen = rng.randint(0, 14)
            rows.append(f"move {code} {hx(src)} {slen} {dlen} {hx(move_result(code, src, slen, dlen))}")
    for _ in range(300):
        size = rng.randint(1, 24)
        buf = bytes(rng.choice(b"abcdefghij") for _ in range(size))
        d = rng.randint(0, size)
        f = rng.randint(0, d)
        o = rng.randint(0, size - d)
        slen = rng.randint(0, size)
        s = rng.randint(0, size - slen)
        if rng.random() < 0.5:         # close to the destination: overlaps in both directions
            s = max(0, min(size - slen, o + rng.randint(-3, 3)))
        fill = rng.choice(b"*- ")
        want = movan_result(buf, s, o, slen, f, d, fill)
        rows.append(f"movan {hx(buf)} {s} {o} {slen} {f} {d} {fill:02X} {hx(want)}")
    return ["# generated by tools/gen_alnum_oracles.py; do not edit"] + rows


TABLES = {"alnum_compare.txt": compare_table, "alnum_moves.txt": moves_table}


if __name__ == "__main__":
    oracle_tables.main(TABLES, SEED, __file__)
