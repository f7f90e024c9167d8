"""Oracle tables of numeric-string parsing and of the floating size-error
tests, a module of tools/gen_edit_oracles.py (which writes and checks them
through tools/oracle_tables.py; run alone, this module does the same for
its own two tables).

tests/data/numeric_parse.txt, strings in ASCII hex ("-" when empty), the
tests running each in ASCII and, through CCSID 037, in EBCDIC:
  value    FLAGS KIND CS TEXT STATE   valid: the accumulator as KK:SS:EEEE:<40 digits>
  double   FLAGS KIND CS TEXT BITS    valid, floating kinds: the double's bits
  range    FLAGS KIND CS TEXT STATUS  valid, floating kinds, past the doubles: 0.0 and the status
  error    FLAGS KIND CS TEXT         invalid: the status has the error bit
  position FLAGS KIND CS TEXT POS     test mode: the first fault's position, 0 for none

tests/data/float_size.txt, each with FIT 1 when the value fits:
  single   D STATE FIT | F BITS FIT   accumulator 2 into a single-precision item
  double   D STATE FIT | F BITS FIT   ... a double-precision item
  external N K S D STATE FIT | N K S F BITS FIT   an external floating item

The strings are generated from the syntax of each function (NUMVAL 0x21,
NUMVAL-C 0x27 with "$" and "EUR", NUMVAL-F 0x30, NUMVAL-G 0xB1, the display
conversions 0xA1 and 0x90), then mutated one character at a time. Whether a
string is valid, and where it first fails, comes from the grammar below, read
forwards: the position is that of the first character with no valid
continuation, or length + 1 when the string ends where it may not. Values
are the strings' meaning in exact decimal arithmetic; a floating kind takes
the nearest double of the exact value. Size errors come from exact
comparison with the exact values of the limiting doubles.
"""
import math
import random
import struct
from decimal import Decimal, getcontext
from fractions import Fraction
import oracle_tables

getcontext().prec = 400

PARSE_SEED = 0x47A00165
SIZE_SEED = 0x5170A901
ACC_BIAS = oracle_tables.ACC_BIAS

NUMVAL, NUMVAL_C, NUMVAL_F, NUMVAL_G, DISPLAY, FLOAT_DISPLAY = 0x21, 0x27, 0x30, 0xB1, 0xA1, 0x90
TRAIL, CURRENCY, COMMA_INT, COMMA_ALL, EXPONENT, ANY_CASE, TEST, LENIENT = 1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80


def hx(s):
    return s.encode("latin-1").hex().upper() if s else "-"


# ---- the grammar ------------------------------------------------------------

class Rules:
    """What a flag word, a result kind and a currency string allow."""

    def __init__(self, flags, kind, currency):
        self.flags, self.kind, self.currency = flags, kind, currency
        self.lenient = bool(flags & LENIENT)
        self.test = bool(flags & TEST)
        floating = kind & 7 == 0
        range99 = not floating and kind & 0x18 == 8
        self.digit_limit = 31 if kind == 0x28 or kind & 7 == 2 else 38
        if self.test:
            self.digit_limit = min(self.digit_limit, 31)   # the most a NUMVAL argument may hold
        self.exp_limit = None if self.lenient else 3 if floating or range99 else 4

    def up(self, c):
        return c.upper() if self.flags & ANY_CASE else c


class Scan:
    """The grammar's state after a prefix. phase names the place in
        [sp] [sign [sp]] [cs [sp]] number [sp] [E [sp] sign [sp] digits] [sp] [sign|CR|DB] [sp]
    (a trailing sign only when no leading one; CR/DB in upper case, or either
    case with 0x020). Lenient strings may have spaces and commas anywhere and
    exponent digits without a sign."""

    def __init__(self, rules):
        self.r = rules
        self.phase = "start"
        self.sign = False          # a sign (leading or trailing), CR or DB seen
        self.trailing = False
        self.negative = False
        self.digits = ""           # mantissa digits
        self.frac = 0
        self.point = False
        self.sig = 0               # digits from the first non-zero one (the lenient count)
        self.space_after_nonzero = False
        self.cur = 0               # currency characters matched
        self.cur_done = False
        self.exp = None            # exponent digits once E is read
        self.exp_sign = None
        self.only_spaces = True

    def copy(self):
        s = Scan.__new__(Scan)
        s.__dict__.update(self.__dict__)
        return s

    def step(self, c):
        """The state after c, or None when no valid string continues so."""
        s = self.copy()
        r = s.r
        if c != " ":
            s.only_spaces = False
        return s._lenient(c) if r.lenient else s._strict(c)

    def _take_digit(self, c):
        if self.exp is not None:
            self.exp += c
            return self
        self.digits += c
        if self.point:
            self.frac += 1
        if self.sig or c != "0":
            self.sig += 1
        count = self.sig if self.r.lenient else len(self.digits)
        return self if count <= self.r.digit_limit else None

    def _trailing_ok(self):
        # Any sign, the exponent's too, ends the chance of a trailing one.
        return self.r.flags & TRAIL and not self.sign and self.exp_sign is None

    def _credit_debit(self, c):
        """c starts CR or DB where one may stand."""
        return self._trailing_ok() and self.r.up(c) in ("C", "D")

    def _strict(self, c):
        r, p = self.r, self.phase
        num = p in ("int", "point", "frac", "after")
        if p in ("cr", "db"):
            if r.up(c) == ("R" if p == "cr" else "B"):
                self.negative = p == "db" or not r.flags & 0x100
                self.sign = self.trailing = True
                self.phase = "trail"
                return self
            return None
        if p.startswith("cs"):
            if c == r.currency[self.cur]:
                self.cur += 1
                if self.cur == len(r.currency):
                    self.cur_done, self.phase = True, "cur"
                return self
            return None
        if c == " ":
            if p in ("start", "sign", "cur", "after", "trail", "exp", "esign", "etail"):
                return self
            if p in ("int", "point", "frac"):
                self.phase = "after"
                return self
            if p == "edig":
                self.phase = "etail"
                return self
            return None
        if c.isdigit():
            if p in ("start", "sign", "cur", "int", "icomma"):
                self.phase = "int"
                return self._take_digit(c)
            if p in ("point0", "point", "frac", "fcomma"):
                self.phase = "frac"
                return self._take_digit(c)
            if p in ("esign", "edig"):
                self.phase = "edig"
                self._take_digit(c)
                return self if len(self.exp) <= r.exp_limit else None
            return None
        if c in "+-":
            if p in ("start",):
                self.sign, self.negative, self.phase = True, c == "-", "sign"
                return self
            if num and self._trailing_ok():
                self.sign = self.trailing = True
                self.negative = c == "-"
                self.phase = "trail"
                return self
            if p == "exp":
                self.exp_sign, self.phase = c, "esign"
                return self
            return None
        if c == ".":
            if p in ("start", "sign", "cur"):
                self.point, self.phase = True, "point0"
                return self
            if p == "int":
                self.point, self.phase = True, "point"
                return self
            return None
        if c == ",":
            if p == "int" and r.flags & (COMMA_INT | COMMA_ALL):
                self.phase = "icomma"
                return self
            if p == "frac" and r.flags & COMMA_ALL:
                self.phase = "fcomma"
                return self
            return None
        if r.flags & CURRENCY and r.currency and not self.cur_done and p in ("start", "sign") \
                and c == r.currency[0]:
            self.cur = 1
            if len(r.currency) == 1:
                self.cur_done, self.phase = True, "cur"
            else:
                self.phase = "cs"
            return self
        if num and self._credit_debit(c):
            self.phase = "cr" if r.up(c) == "C" else "db"
            return self
        if num and r.flags & EXPONENT and (c == "E" or (c == "e" and r.flags & ANY_CASE)) and not self.trailing:
            self.exp, self.phase = "", "exp"
            return self
        return None

    def _lenient(self, c):
        r = self.r
        if self.phase in ("cr", "db"):
            if r.up(c) == ("R" if self.phase == "cr" else "B"):
                self.negative = self.phase == "db" or not r.flags & 0x100
                self.sign = self.trailing = True
                self.phase = "closed"
                return self
            return None
        in_exp = self.exp is not None
        if c == " ":
            if self.sig and not in_exp:
                self.space_after_nonzero = True
            return self
        if c == ",":
            return self
        if c.isdigit():
            if self.trailing:
                return None
            return self._take_digit(c)
        if c in "+-":
            if in_exp:
                if self.exp_sign is not None or (self.exp and not self._trailing_ok()):
                    return None
                self.exp_sign = c
                return self
            if self.sign or (self.digits and not self._trailing_ok()) or (self.point and not self.digits):
                return None
            self.sign, self.negative = True, c == "-"
            self.trailing = bool(self.digits)
            return self
        if c == ".":
            if in_exp or self.point or self.trailing or self.space_after_nonzero:
                return None
            self.point = True
            return self
        if self.digits and not in_exp and self._credit_debit(c) and self.phase != "closed":
            self.phase = "cr" if r.up(c) == "C" else "db"
            return self
        if r.flags & EXPONENT and c in "Ee" and self.digits and not in_exp and not self.trailing:
            self.exp = ""
            return self
        return None

    def complete(self):
        """Whether the string may end here."""
        r = self.r
        if self.phase in ("cr", "db") or self.phase.startswith("cs"):
            return False
        if r.lenient:
            if self.exp is not None and not self.exp:
                return False
            if not self.digits and not self.only_spaces:
                return False
        elif self.phase not in ("int", "point", "frac", "after", "trail", "edig", "etail"):
            return False
        count = self.sig if r.lenient else len(self.digits)
        if r.test and count > 16 and self.exp and int(self.exp) != 0:
            return False   # more than 16 digits with an exponent: found once the whole string is read
        return True


def validate(text, rules):
    """(scan, 0) for a valid string; (None, position) for an invalid one."""
    s = Scan(rules)
    for i, c in enumerate(text):
        t = s.step(c)
        if t is None:
            # The routine reads a C or D where CR or DB could still begin as the
            # first of two characters, so the fault is reported one further.
            mid_token = s.phase in ("cr", "db") or s.phase.startswith("cs")
            if rules.test and s._trailing_ok() and not mid_token and rules.up(c) in ("C", "D"):
                pair = rules.up(text[i:i + 2])
                if pair not in ("CR", "DB") or len(text) == i + 1:
                    return None, i + 2
            return None, i + 1
        s = t
    return (s, 0) if s.complete() else (None, len(text) + 1)


def value_of(s):
    """The exact value of a valid string's scan, as a Decimal."""
    if not s.digits.strip("0"):
        return Decimal(0)
    e = 0
    if s.exp:
        e = int(s.exp) * (-1 if s.exp_sign == "-" else 1)
    v = Decimal(int(s.digits)).scaleb(e - s.frac)
    return -v if s.negative else v


def acc_of(v, kind):
    """The accumulator the parse leaves for a decimal kind: the value cut to
    31 or 38 significant digits."""
    if v == 0:
        return oracle_tables.acc_state(kind, 0, 0, "0" * 40)
    keep = 31 if kind & 7 == 2 else 38
    sign, digits, exp = v.as_tuple()
    digits = "".join(map(str, digits)).lstrip("0")
    e = len(digits) + exp            # value = 0.d1d2... x 10^e
    digits = digits[:keep].ljust(40, "0")
    return oracle_tables.acc_state(kind | (0x40 if sign else 0), 0, e + ACC_BIAS, digits)


def bits(d):
    return f"{struct.unpack('<Q', struct.pack('<d', d))[0]:016X}"


# ---- strings from the syntax ---------------------------------------------------

def digit_run(rng, n, first_nonzero=False):
    s = "".join(rng.choice("0123456789") for _ in range(n))
    if first_nonzero and s:
        s = rng.choice("123456789") + s[1:]
    return s


def grouped(rng, digits):
    """Digits with grouping commas every three from the right."""
    out = ""
    for i, d in enumerate(digits):
        if i and (len(digits) - i) % 3 == 0:
            out += ","
        out += d
    return out


def case(rng, text, rules):
    return "".join(c.lower() if rules.flags & ANY_CASE and rng.random() < 0.4 else c for c in text)


def sprinkle(rng, text):
    """Spaces and commas put among the characters (lenient strings)."""
    out = ""
    for c in text:
        if rng.random() < 0.15:
            out += rng.choice([" ", ",", "  "])
        out += c
    return out


def number_string(rng, rules, long=False):
    flags = rules.flags
    n_int = rng.choice([0, 1, 1, 2, 3, 4, 6, 9]) if not long else rng.randint(20, rules.digit_limit)
    n_frac = rng.choice([0, 0, 1, 2, 3, 5]) if not long else rng.randint(0, rules.digit_limit - n_int)
    if n_int + n_frac == 0:
        n_int = 1
    if not rules.lenient:
        n_frac = min(n_frac, rules.digit_limit - n_int)
    ints = digit_run(rng, n_int, rng.random() < 0.8)
    if flags & COMMA_INT and len(ints) > 3 and rng.random() < 0.6:
        ints = grouped(rng, ints)
    body = ints
    if n_frac or rng.random() < 0.2:
        body += "." + digit_run(rng, n_frac)
    if rules.lenient and rng.random() < 0.5:
        body = sprinkle(rng, body)
    exponent = ""
    if flags & EXPONENT and rng.random() < 0.6:
        limit = rules.exp_limit or 3
        if rules.kind & 7 == 0:
            limit = min(limit, 2)          # keep floating values inside the doubles
        exponent = rng.choice(["E", "e"]) if (flags & (ANY_CASE | LENIENT)) else "E"
        exponent += rng.choice([" ", ""]) if rng.random() < 0.2 else ""
        if not rules.lenient or rng.random() < 0.7:
            exponent += rng.choice("+-")
        exponent += digit_run(rng, rng.randint(1, limit))
        exponent = (rng.choice([" ", ""]) if rng.random() < 0.3 else "") + exponent
    lead, trail = "", ""
    forms = ["none", "lead"]
    if flags & TRAIL:
        forms += ["trail", "cr", "db"]
    form = rng.choice(forms)
    if form == "lead":
        lead = rng.choice("+-") + rng.choice(["", " ", ""])
    elif form == "trail" and not exponent:
        trail = rng.choice(["", " "]) + rng.choice("+-")
    elif form in ("cr", "db") and not exponent:
        trail = rng.choice(["", " "]) + case(rng, "CR" if form == "cr" else "DB", rules)
    if flags & CURRENCY and rules.currency and rng.random() < 0.7:
        lead += rules.currency + rng.choice(["", " "])
    text = " " * rng.choice([0, 0, 1, 2]) + lead + body + exponent + trail + " " * rng.choice([0, 0, 1, 2])
    return text


MUTANTS = "0159 +-.,$EeCRDBcrdbUX"


def parse_rows(rng):
    yield "# generated by tools/gen_edit_oracles.py (tools/edit_oracles_parsing.py); do not edit"
    words = [(NUMVAL, ""), (NUMVAL_C, "$"), (NUMVAL_C, "EUR"), (NUMVAL_F, ""), (NUMVAL_G, ""),
             (DISPLAY, ""), (FLOAT_DISPLAY, "")]
    for flags, cs in words:
        for kind in (1, 2, 0, 0x28):
            for n in range(24):
                for test in (False, True):
                    rules = Rules(flags | (TEST if test else 0), kind, cs)
                    # Candidates the grammar refuses (a sprinkled space before
                    # the point, say) are drawn again.
                    while True:
                        text = number_string(rng, rules, long=n % 8 == 7)
                        if validate(text, rules)[0] is not None:
                            break
                    texts = [text]
                    for _ in range(3):
                        i = rng.randrange(len(text) + 1)
                        c = rng.choice(MUTANTS)
                        texts.append(text[:i] + c + text[i + 1:])
                    if n == 0:
                        texts += ["", "   ", ",", "."]
                    for t in texts:
                        yield from rows_for(flags | (TEST if test else 0), kind, cs, t)


def rows_for(flags, kind, cs, text):
    rules = Rules(flags, kind, cs)
    scan, pos = validate(text, rules)
    head = f"{flags:03X} {kind:02X} {hx(cs)} {hx(text)}"
    if rules.test:
        yield f"position {head} {pos}"
        return
    if scan is None:
        yield f"error {head}"
        return
    v = value_of(scan)
    if kind & 7 == 0:
        # Past the doubles the value is 0.0 with overflow or underflow; the
        # band just above the smallest denormal is left out.
        if v != 0 and math.isinf(float(v)):
            yield f"range {head} 80"
        elif v != 0 and abs(v) < Decimal("1e-330"):
            yield f"range {head} 40"
        elif v == 0 or abs(v) >= Decimal("1e-300"):
            yield f"double {head} {bits(float(v) if v != 0 else 0.0)}"
    else:
        yield f"value {head} {acc_of(v, kind)}"


# ---- size errors -------------------------------------------------------------

def double_of_bits(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


SINGLE_MAX = Fraction(double_of_bits(0x47EFFFFFE0000000))
SINGLE_MIN = Fraction(1, 2 ** 126)
DOUBLE_MAX = Fraction(double_of_bits(0x7FEFFFFFFFFFFFFF))
DOUBLE_MIN = Fraction(1, 2 ** 1022)


def decimal_digits(f, n=40):
    """(40-digit string, e) of the positive rational f cut to n digits, value 0.d1... x 10^e."""
    e = 0
    while f >= 1:
        f /= 10
        e += 1
    while f < Fraction(1, 10):
        f *= 10
        e -= 1
    m = f * 10 ** n
    return str(m.numerator // m.denominator).rjust(n, "0"), e


def state_of(digits, e, negative=False):
    return oracle_tables.acc_state(0x41 if negative else 0x01, 0, e + ACC_BIAS, digits.ljust(40, "0"))


def fraction_of(digits, e):
    return Fraction(int(digits), 10 ** len(digits)) * Fraction(10) ** e


def near(rng, limit):
    """A decimal near the limit: its digits cut short, then nudged."""
    digits, e = decimal_digits(limit)
    n = rng.randint(1, 40)
    d = int(digits[:n]) + rng.choice([-1, 0, 0, 1])
    d = max(d, 1)
    s = str(d).rjust(n, "0")
    if len(s) > n:                      # the nudge carried into a new digit
        s, e = s[:n], e + 1
    if rng.random() < 0.2:
        e += rng.choice([-1, 1])
    if rng.random() < 0.15:
        s = digits                      # the limit's own first 40 digits
    return s.ljust(40, "0")[:40], e


def nearby_double(rng, d):
    b = struct.unpack("<Q", struct.pack("<d", d))[0] + rng.randint(-3, 3)
    return double_of_bits(b)


def size_rows(rng):
    yield "# generated by tools/gen_edit_oracles.py (tools/edit_oracles_parsing.py); do not edit"
    for name, low, high in (("single", SINGLE_MIN, SINGLE_MAX), ("double", DOUBLE_MIN, DOUBLE_MAX)):
        for _ in range(120):
            digits, e = near(rng, rng.choice([low, high]))
            neg = rng.random() < 0.3
            v = fraction_of(digits, e)
            yield f"{name} D {state_of(digits, e, neg)} {int(low <= v <= high)}"
        for _ in range(80):
            d = nearby_double(rng, float(rng.choice([low, high])))
            if rng.random() < 0.3:
                d = -d
            fit = math.isfinite(d) and (name == "double" or abs(Fraction(d)) <= SINGLE_MAX)
            yield f"{name} F {bits(d)} {int(fit)}"
        for d in (1.0e38, 3.5e38, math.inf, -math.inf, math.nan, 0.0, 1e-300):
            fit = math.isfinite(d) and (name == "double" or abs(Fraction(d)) <= SINGLE_MAX)
            yield f"{name} F {bits(d)} {int(fit)}"
    for _ in range(300):
        yield external_row(rng)


def shown_exponent(v, n, s):
    """The exponent an item of n digits and alignment s shows for |v|,
    rounded half up to n digits."""
    digits, e = decimal_digits(abs(v), 60)
    kept = int(digits[:n]) + (1 if digits[n] >= "5" else 0)
    if len(str(kept)) > n:
        e += 1
    return e - n - s + 20


def external_row(rng):
    n, k = rng.randint(1, 18), rng.choice([0, 1, 1, 2, 2, 3])
    s = 20 - rng.randint(0, 6)
    limit = 10 ** k - 1
    x = rng.choice([limit, limit + 1, -limit, -limit - 1, -limit - 2, rng.randint(-limit, limit)])
    e = x + n + s - 20
    length = rng.randint(1, n + 3)
    if rng.random() < 0.5:
        digits = "9" * length             # a rounding carry when it runs past n
    else:
        digits = digit_run(rng, length, True)
    neg = rng.random() < 0.3
    if rng.random() < 0.3 and abs(e) < 300:
        d = float(Fraction(int(digits), 10 ** len(digits)) * Fraction(10) ** e)
        v = Fraction(Decimal(repr(d)))  # floating values are tested as their shortest decimal
        fit = k >= 3 or v == 0 or abs(shown_exponent(v, n, s)) <= limit
        yield_text = f"external {n} {k} {s} F {bits(-d if neg else d)} {int(fit)}"
        return yield_text
    v = fraction_of(digits, e)
    fit = k >= 3 or abs(shown_exponent(v, n, s)) <= limit
    return f"external {n} {k} {s} D {state_of(digits[:40], e, neg)} {int(fit)}"


def parse_table(_rng):
    return parse_rows(random.Random(PARSE_SEED))


def size_table(_rng):
    return size_rows(random.Random(SIZE_SEED))


# Each table draws from its own seed, so the tables are the same whichever
# script writes them.
TABLES = {
    "numeric_parse.txt": parse_table,
    "float_size.txt": size_table,
}

if __name__ == "__main__":
    oracle_tables.main(TABLES, 0, __file__)
