#!/usr/bin/env python3
"""Oracle tables for the direct operations on binary, display and packed items.

usage: gen_direct_oracles.py [--check] OUTDIR

Writes (or, with --check, compares against) the tables in OUTDIR:
  direct_binary.txt    binary moves, comparisons, sums, differences (both byte orders)
  direct_display.txt   display moves, comparisons, additions and subtractions
  direct_packed.txt    packed comparisons, additions and subtractions
  direct_int32.txt     display, unpacked and packed items to 32-bit binary

Row of the first three tables (one call of an entry, through its stub):
  ENTRY ADDR ECX EBX EDX SOURCE DEST WANT EAX EDX_OUT
    ADDR      ss: ESI and EDI are the items' start addresses; ee: their end addresses
    ECX EBX EDX the registers at the call (hex, 32-bit)
    SOURCE DEST the items' bytes before the call (hex; '-' for none), WANT the
              destination after it (for comparisons, operand 2 unchanged)
    EAX EDX_OUT the registers after the call: hex, or s+N / d+N for ESI or
              EDI plus N (N may be negative), or '-' when not checked
Row of direct_int32.txt:  ENTRY ECX ITEM EAX

Every expected value comes from what the items mean (Python integers), never
from the routines under test. The generator is seeded, so its output is the
same on every run.
"""
import oracle_tables

SEED = 0x5EED0125
M32 = (1 << 32) - 1


def hx(b):
    return b.hex().upper() if b else "-"


def w32(v):
    return f"{v & M32:08X}"


def sign(v):
    return (v > 0) - (v < 0)


def row(code, addr, ecx, ebx, edx, src, dst, want, eax, edx_out="-"):
    return (f"{code} {addr} {w32(ecx)} {w32(ebx)} {w32(edx)} {hx(src)} {hx(dst)} {hx(want)} "
            f"{eax if isinstance(eax, str) else w32(eax)} {edx_out if isinstance(edx_out, str) else w32(edx_out)}")


def rel(base, n):
    return f"{base}{n:+d}"


# ---- binary items -----------------------------------------------------------

def bin_value(b, big, signed):
    v = int.from_bytes(b, "big" if big else "little")
    if signed and b and v >> (8 * len(b) - 1):
        v -= 1 << (8 * len(b))
    return v


def bin_bytes(v, n, big):
    return (v % (1 << (8 * n))).to_bytes(n, "big" if big else "little") if n else b""


def bin_pattern(rng, n):
    kind = rng.randrange(8)
    if kind == 0:
        return b"\xff" * n
    if kind == 1:
        return b"\x00" * n
    if kind == 2:
        return bytes([0x80]) + b"\x00" * (n - 1)
    if kind == 3:
        return bytes([0x7F]) + b"\xff" * (n - 1)
    if kind == 4:
        return b"\x00" * (n - 1) + bytes([rng.randrange(4)])
    return bytes(rng.randrange(256) for _ in range(n))


def bin_lengths(rng):
    n = rng.randint(1, 16)
    d = rng.randint(max(1 - n, -8), 8)
    return n, d


# Entries: code -> (operation, signed, big-endian, preset or swap)
BIN_MOVES = {"1001": (False, True, "ebx0"), "1002": (False, True, ""), "1003": (True, True, ""),
             "1602": (False, False, ""), "1603": (True, False, "")}
BIN_COMPARES = {"1101": (False, True, "ebxecx"), "1102": (False, True, ""),
                "1201": (True, True, "ebxecx"), "1202": (True, True, ""),
                "1701": (False, False, "ebxecx"), "1702": (False, False, ""),
                "1801": (True, False, "ebxecx"), "1802": (True, False, "")}
BIN_SUMS = {"1301": ("add", False, True, "ebx0"), "1302": ("add", False, True, ""),
            "1303": ("add", True, True, ""),
            "1401": ("sub", False, True, "ebx0"), "1402": ("sub", False, True, ""),
            "1403": ("sub", True, True, ""),
            "1501": ("abs", False, True, "ebx0"), "1502": ("abs", False, True, ""),
            "1503": ("abs", False, True, "swap"),
            "1901": ("add", False, False, "ebx0"), "1902": ("add", False, False, ""),
            "1903": ("add", True, False, ""),
            "2001": ("sub", False, False, "ebx0"), "2002": ("sub", False, False, ""),
            "2003": ("sub", True, False, ""),
            "2101": ("abs", False, False, "ebx0"), "2102": ("abs", False, False, ""),
            "2103": ("abs", False, False, "swap")}


def registers(rng, n, d, preset):
    """ECX and EBX that make the routine see source length n and difference d."""
    if preset == "ebx0":
        return n, rng.randrange(1 << 32)
    if preset == "ebxecx":
        return n, rng.randrange(1 << 32)
    if preset == "swap":
        return n + d, -d
    return n, d


def binary_sum(op, signed, s, d_bytes, big):
    """New destination, EAX and the count of destination bytes written."""
    n, L = len(s), len(d_bytes)
    D = bin_value(d_bytes, big, False)
    S = bin_value(s, big, signed)
    m = 1 << (8 * L)
    Se = S % m
    negative = signed and S < 0
    if op == "add":
        for k in range(n, L):
            carry = (D % (1 << 8 * k) + Se % (1 << 8 * k)) >> (8 * k)
            if carry == (1 if negative else 0):
                return bin_bytes(D + Se, L, big), (0x100 if negative else 0), k
        return bin_bytes(D + Se, L, big), ((D + Se) >> (8 * (L - 1))) & 0x1FF, L
    if op == "sub":
        for k in range(n, L):
            borrow = 1 if D % (1 << 8 * k) < Se % (1 << 8 * k) else 0
            if borrow == (1 if negative else 0):
                return bin_bytes(D - Se, L, big), (0 if negative else 0x100), k
        return bin_bytes(D - Se, L, big), ((D - Se) >> (8 * (L - 1))) + 256, L
    # absolute difference of unsigned items
    if D < S:
        return bin_bytes(S - D, L, big), 0, L
    return bin_bytes(D - S, L, big), binary_sum("sub", False, s, d_bytes, big)[1], L


def binary_table(rng):
    out = ["# binary items: moves, comparisons, addition, subtraction, absolute difference"]
    for code, (signed, big, preset) in BIN_MOVES.items():
        for _ in range(36):
            n, d = bin_lengths(rng)
            if preset == "ebx0":
                d = 0
            L = n + d
            s = bin_pattern(rng, n)
            dst = bytes(rng.randrange(256) for _ in range(L))
            want = bin_bytes(bin_value(s, big, signed), L, big)
            ecx, ebx = registers(rng, n, d, preset)
            if code == "1003":
                out.append(row(code, "ss", ecx, ebx, 0, s, dst, want, rel("d", L), rel("s", n)))
            elif big:
                out.append(row(code, "ss", ecx, ebx, 0, s, dst, want, "-"))
            else:
                out.append(row(code, "ee", ecx, ebx, 0, s, dst, want, rel("d", -L), rel("s", -n)))
    for code, (signed, big, preset) in BIN_COMPARES.items():
        for _ in range(40):
            n1 = rng.randint(1, 16)
            n2 = n1 if preset else rng.randint(max(1, n1 - 8), n1 + 8)
            a = bin_pattern(rng, n1)
            if rng.randrange(3) == 0:        # the same value at another length
                b = bin_bytes(bin_value(a, big, signed), n2, big)
                if rng.randrange(2):
                    b = bytearray(b)
                    b[rng.randrange(n2)] ^= 1 << rng.randrange(8)
                    b = bytes(b)
            else:
                b = bin_pattern(rng, n2)
            eax = 2 * sign(bin_value(b, big, signed) - bin_value(a, big, signed))
            ebx = rng.randrange(1 << 32) if preset else n2
            out.append(row(code, "ss" if big else "ee", n1, ebx, 0, a, b, b, eax))
    for code, (op, signed, big, preset) in BIN_SUMS.items():
        for _ in range(44):
            n, d = bin_lengths(rng)
            if preset == "ebx0":
                d = 0
            L = n + d
            s = bin_pattern(rng, n)
            dst = bin_pattern(rng, L)
            if op == "abs" and rng.randrange(3) == 0 and n > L:
                s = b"\x00" * (n - L) + s[n - L:] if big else s[:L] + b"\x00" * (n - L)
            want, eax, touched = binary_sum(op, signed, s, dst, big)
            ecx, ebx = registers(rng, n, d, preset)
            edx_out = rel("d", touched) if op == "add" and not big else "-"
            out.append(row(code, "ee" if big else "ss", ecx, ebx, 0, s, dst, want, eax, edx_out))
    return out


# ---- display and packed items -----------------------------------------------

def digits_of(v, n):
    return [int(c) for c in str(v).zfill(n)[-n:]] if n else []


def random_value(rng, n):
    """A value of at most n digits, often with long runs of 9s or 0s."""
    kind = rng.randrange(6)
    if kind == 0:
        return 10 ** n - 1
    if kind == 1:
        return 0
    if kind == 2:
        return 10 ** rng.randint(0, n - 1) if n else 0
    return rng.randrange(10 ** rng.randint(0, n)) if n else 0


def display(v, n, zone, sign_zone=None):
    """n digit bytes of |v| mod 10^n; sign_zone replaces the last byte's zone."""
    b = bytearray(zone | d for d in digits_of(abs(v), n))
    if sign_zone is not None and n:
        b[-1] = sign_zone | (b[-1] & 0x0F)
    return bytes(b)


def display_value(b, signed_last):
    v = int("".join(str(x & 0x0F) for x in b) or "0")
    if signed_last and b and (b[-1] >> 4) in (0x7, 0xB, 0xD):
        v = -v
    return v


ASCII_SIGN_ZONES = [(0x30, 1), (0x30, 1), (0x70, -1), (0x70, -1), (0xD0, -1), (0xB0, -1)]
EBCDIC_SIGN_ZONES = [(0xC0, 1), (0xF0, 1), (0xD0, -1), (0xB0, -1)]


def signed_display(rng, v, n, zone):
    zones = ASCII_SIGN_ZONES if zone == 0x30 else EBCDIC_SIGN_ZONES
    z, s = rng.choice(zones)
    return display(v, n, zone, z), s


DISPLAY_MOVES = {"2201": 0x30, "2202": 0x30, "2205": 0xF0, "2206": 0xF0}
DISPLAY_ADD = {"2501": (0x30, "ebx0"), "2502": (0x30, ""), "2509": (0xF0, "ebx0"), "2510": (0xF0, "")}
DISPLAY_ABS = {"2601": (0x30, "ebx0"), "2602": (0x30, ""), "2603": (0x30, "swap"),
               "2609": (0xF0, "ebx0"), "2610": (0xF0, ""), "2611": (0xF0, "swap")}
DISPLAY_SIGNED = {"2701": (0x30, 1, "ebx0"), "2702": (0x30, 1, ""), "2703": (0x30, 1, "swap"),
                  "2704": (0x30, -1, "ebx0"), "2705": (0x30, -1, ""), "2706": (0x30, -1, "swap"),
                  "2709": (0xF0, 1, "ebx0"), "2710": (0xF0, 1, ""), "2711": (0xF0, 1, "swap"),
                  "2712": (0xF0, -1, "ebx0"), "2713": (0xF0, -1, ""), "2714": (0xF0, -1, "swap")}


def display_lengths(rng):
    n = rng.randint(1, 20)
    d = rng.randint(max(1 - n, -8), 8)
    return n, d


def signed_result(v, L):
    m = abs(v) % 10 ** L
    return m if v >= 0 else -m


def display_signed_bytes(v, L, zone):
    if zone == 0x30:
        return display(v, L, 0x30, 0x70 if v < 0 else 0x30)
    return display(v, L, 0xF0, 0xD0 if v < 0 else 0xC0)


def display_table(rng):
    out = ["# display items: moves, comparisons, addition and subtraction"]
    for code, zone in DISPLAY_MOVES.items():
        for _ in range(30):
            n, d = display_lengths(rng)
            t = rng.randint(0, 4) if code in ("2202", "2206") else 0
            L = n + d
            v = random_value(rng, n)
            s = display(v, n, zone)
            want = display((v % 10 ** L) * 10 ** t, L + t, zone)
            dst = bytes(rng.randrange(256) for _ in range(L + t))
            out.append(row(code, "ss", n, d, t if t else rng.randrange(1 << 32) if code in ("2201", "2205") else 0,
                           s, dst, want, "-"))
    for code in ("2203", "2204"):
        for _ in range(30):
            n, d = display_lengths(rng)
            L = n + d
            v = random_value(rng, n)
            z, sg = rng.choice(ASCII_SIGN_ZONES)
            s = bytearray(display(v, n, 0x30, z))
            if code == "2203":      # zones of the digits above the sign are normalized
                for i in range(n - 1):
                    s[i] = rng.choice([0x30, 0x70, 0xF0, 0xB0]) | (s[i] & 0x0F)
            s = bytes(s)
            want = bytearray(display(v % 10 ** L, L, 0x30))
            if code == "2203":
                want[-1] = s[-1]
            dst = bytes(rng.randrange(256) for _ in range(L))
            out.append(row(code, "ss", n, L, 0, s, dst, bytes(want), "-"))
    for code, zone, signed in (("2302", 0x30, False), ("2306", 0xF0, False), ("2401", 0x30, True),
                               ("2402", 0x30, True), ("2405", 0xF0, True), ("2406", 0xF0, True)):
        for _ in range(36):
            n1 = rng.randint(1, 20)
            n2 = n1 if code in ("2401", "2405") else rng.randint(max(1, n1 - 8), n1 + 8)
            v1 = random_value(rng, n1)
            v2 = v1 % 10 ** n2 if rng.randrange(3) == 0 else random_value(rng, n2)
            if signed:
                a, s1 = signed_display(rng, v1, n1, zone)
                b, s2 = signed_display(rng, v2, n2, zone)
            else:
                a, s1, b, s2 = display(v1, n1, zone), 1, display(v2, n2, zone), 1
            eax = 2 * sign(s2 * v2 - s1 * v1)
            ebx = rng.randrange(1 << 32) if code in ("2401", "2405") else n2
            out.append(row(code, "ss", n1, ebx, 0, a, b, b, eax))
    for table, kind in ((DISPLAY_ADD, "add"), (DISPLAY_ABS, "abs"), (DISPLAY_SIGNED, "signed")):
        for code, spec in table.items():
            for _ in range(34):
                n, d = display_lengths(rng)
                if spec[-1] == "ebx0":
                    d = 0
                L = n + d
                zone = spec[0]
                sv, dv = random_value(rng, n), random_value(rng, L)
                if kind == "signed":
                    s, ss = signed_display(rng, sv, n, zone)
                    dst, ds = signed_display(rng, dv, L, zone)
                    want = display_signed_bytes(signed_result(ds * dv + spec[1] * ss * sv, L), L, zone)
                else:
                    s, dst = display(sv, n, zone), display(dv, L, zone)
                    want = display((dv + sv) % 10 ** L if kind == "add" else abs(dv - sv) % 10 ** L, L, zone)
                ecx, ebx = registers(rng, n, d, spec[-1])
                out.append(row(code, "ee", ecx, ebx, 0, s, dst, want, "-"))
    return out


PACKED_SIGNS = [(0xC, 1), (0xF, 1), (0xA, 1), (0xE, 1), (0xD, -1), (0xB, -1)]


def packed(v, L, nibble):
    digits = digits_of(abs(v), 2 * L - 1) + [nibble]
    return bytes((digits[2 * i] << 4) | digits[2 * i + 1] for i in range(L))


def packed_lengths(rng):
    n = rng.randint(1, 10)
    d = rng.randint(max(1 - n, -5), 5)
    return n, d


PACKED_SUMS = {"2901": (1, False, "ebx0"), "2902": (1, False, ""), "2903": (1, False, "swap"),
               "2904": (-1, False, "ebx0"), "2905": (-1, False, ""), "2906": (-1, False, "swap"),
               "2907": (1, True, "ebx0"), "2908": (1, True, ""), "2909": (1, True, "swap"),
               "2910": (-1, True, "ebx0"), "2911": (-1, True, ""), "2912": (-1, True, "swap")}


def packed_table(rng):
    out = ["# packed items: comparisons, addition and subtraction"]
    for code in ("2801", "2802"):
        for _ in range(60):
            n1 = rng.randint(1, 10)
            n2 = n1 if code == "2801" else rng.randint(max(1, n1 - 5), n1 + 5)
            v1 = random_value(rng, 2 * n1 - 1)
            v2 = v1 % 10 ** (2 * n2 - 1) if rng.randrange(3) == 0 else random_value(rng, 2 * n2 - 1)
            z1, s1 = rng.choice(PACKED_SIGNS)
            z2, s2 = rng.choice(PACKED_SIGNS)
            a, b = packed(v1, n1, z1), packed(v2, n2, z2)
            eax = 2 * sign(s2 * v2 - s1 * v1)
            ebx = rng.randrange(1 << 32) if code == "2801" else n2
            out.append(row(code, "ee", n1, ebx, 0, a, b, b, eax))
    for code, (op, signed_dest, preset) in PACKED_SUMS.items():
        for _ in range(60):
            n, d = packed_lengths(rng)
            if preset == "ebx0":
                d = 0
            L = n + d
            sv, dv = random_value(rng, 2 * n - 1), random_value(rng, 2 * L - 1)
            sz, ss = rng.choice(PACKED_SIGNS)
            dz, ds = rng.choice(PACKED_SIGNS) if signed_dest else (0xF, 1)
            r = signed_result(ds * dv + op * ss * sv, 2 * L - 1)
            want = packed(r, L, (0xD if r < 0 else 0xC) if signed_dest else dz)
            ecx, ebx = registers(rng, n, d, preset)
            out.append(row(code, "ee", ecx, ebx, 0, packed(sv, n, sz), packed(dv, L, dz), want, "-"))
    return out


# ---- items to 32-bit binary -------------------------------------------------

def int32_digits(rng):
    n = rng.choice([1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 10, 10, 11, 12])
    return n, random_value(rng, n)


OVERPUNCH_POS = "{ABCDEFGHI"
OVERPUNCH_NEG = "}JKLMNOPQR"


def int32_table(rng):
    out = ["# display, unpacked and packed items to 32-bit binary"]

    def emit(code, n, item, v):
        out.append(f"{code} {w32(n)} {hx(item)} {w32(v)}")

    for _ in range(40):
        for code in ("3001", "3002", "3003", "3004", "3005", "3006", "3102", "3104", "3106", "3107"):
            n, v = int32_digits(rng)
            zone = rng.choice([0x30, 0xF0, 0x00]) if code == "3001" else \
                0x00 if code == "3006" else rng.choice([0x30, 0xF0]) if code in ("3002", "3003", "3004", "3005") \
                else 0x30
            body = bytearray(display(v, n, zone))
            s = rng.choice([1, -1])
            if code in ("3002", "3004"):
                zones = ASCII_SIGN_ZONES if zone == 0x30 else EBCDIC_SIGN_ZONES
                z, s = rng.choice(zones)
                i = -1 if code == "3002" else 0
                body[i] = z | (body[i] & 0x0F)
            elif code in ("3003", "3005"):
                c, s = rng.choice([(0x2B, 1), (0x2D, -1), (0x4E, 1), (0x60, -1), (0x2C, -1), (0x20, 1)])
                body = body + bytes([c]) if code == "3003" else bytes([c]) + body
            elif code == "3006":
                c, s = rng.choice([(0x0B, 1), (0x0C, 1), (0x0F, 1), (0x0D, -1)])
                body = body + bytes([c])
            elif code in ("3102", "3104"):
                i = -1 if code == "3102" else 0
                dgt = body[i] & 0x0F
                s = rng.choice([1, -1])
                body[i] = ord((OVERPUNCH_POS if s > 0 else OVERPUNCH_NEG)[dgt]) if s < 0 or rng.randrange(3) \
                    else 0x30 | dgt
            elif code in ("3106", "3107"):
                i = -1 if code == "3106" else 0
                dgt = body[i] & 0x0F
                z, s = rng.choice([(0x30, 1), (0x40, -1), (0x20, -1)])
                body[i] = z | dgt
            else:
                s = 1
            emit(code, n, bytes(body), s * v)
        for code in ("3201", "3203", "3204"):
            n = rng.choice([1, 2, 3, 4, 5, 5, 6, 7])
            if code == "3203":
                v = random_value(rng, 2 * n)
                digits = digits_of(v, 2 * n)
                item = bytes((digits[2 * i] << 4) | digits[2 * i + 1] for i in range(n))
                emit(code, n, item, v)
            else:
                v = random_value(rng, 2 * n - 1)
                z = rng.choice([0xA, 0xB, 0xC, 0xD, 0xE, 0xF])
                negative = z == 0xD or (z == 0xB and code == "3201")
                emit(code, n, packed(v, n, z), -v if negative else v)
    return out


TABLES = {
    "direct_binary.txt": binary_table,
    "direct_display.txt": display_table,
    "direct_packed.txt": packed_table,
    "direct_int32.txt": int32_table,
}


if __name__ == "__main__":
    oracle_tables.main(TABLES, SEED, __file__)
