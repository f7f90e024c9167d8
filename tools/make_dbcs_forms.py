#!/usr/bin/env python3
"""Make tools/dbcs_forms.tsv, the built-in rows of the double-byte form table.

usage: make_dbcs_forms.py [LOCALES_DIR] > tools/dbcs_forms.tsv

Run by hand: the C library's locale sources and iconv tables it reads need
not be on the machine that builds. Each printable character 0x21-0x7E goes
to its full-width form (the reverse of the locale source "translit_wide");
in rows 1 and 2 the half-width katakana 0xA1-0xDF go to the targets
"translit_narrow" gives them. The character is then converted with iconv
into the row's code set. A character the code set lacks keeps no form (no
line). The script fails unless each row's form of "!" is the known one.
"""
import ctypes
import ctypes.util
import re
import sys
from pathlib import Path

# row: (code set, first form of "!", whether the katakana block is made)
ROWS = {
    1: ("CP932", "8149", True),
    2: ("EUC-JP", "A1AA", True),
    3: ("CP950", "A149", False),
    5: ("CP936", "A3A1", False),
    6: ("CP949", "A3A1", False),
    8: ("EUC-JP", "A1AA", False),
}
KATAKANA_FIRST, KATAKANA_COUNT = 0xA1, 63   # JIS X 0201 0xA1-0xDF, U+FF61-U+FF9F


def fail(msg):
    sys.exit(f"make_dbcs_forms: {msg}")


def translit(path):
    """The <Uxxxx> <Uyyyy> pairs of a locale source's translit block."""
    pairs = []
    pattern = re.compile(r"^<U([0-9A-Fa-f]{4,6})>\s+<U([0-9A-Fa-f]{4,6})>(\s|$)")
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        m = pattern.match(line)
        if m:
            pairs.append((int(m.group(1), 16), int(m.group(2), 16)))
    if not pairs:
        fail(f"{path}: no transliterations")
    return pairs


class Iconv:
    def __init__(self):
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.open = libc.iconv_open
        self.open.restype = ctypes.c_void_p
        self.open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.conv = libc.iconv
        self.conv.restype = ctypes.c_size_t
        self.conv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                              ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
        self.close = libc.iconv_close
        self.close.argtypes = [ctypes.c_void_p]

    def encode(self, code_set, code_point):
        """The bytes of one character in the code set, or None when it lacks it."""
        cd = self.open(code_set.encode(), b"UTF-32LE")
        if cd in (None, ctypes.c_void_p(-1).value):
            fail(f"iconv cannot convert to {code_set}")
        try:
            src = ctypes.create_string_buffer(code_point.to_bytes(4, "little"), 4)
            dst = ctypes.create_string_buffer(16)
            in_p = ctypes.c_char_p(ctypes.addressof(src))
            out_p = ctypes.c_char_p(ctypes.addressof(dst))
            in_left, out_left = ctypes.c_size_t(4), ctypes.c_size_t(16)
            r = self.conv(cd, ctypes.byref(in_p), ctypes.byref(in_left), ctypes.byref(out_p), ctypes.byref(out_left))
            if r == ctypes.c_size_t(-1).value or r != 0:   # unconvertible, or replaced by a guess
                return None
            return dst.raw[:16 - out_left.value]
        finally:
            self.close(cd)


def main():
    if len(sys.argv) > 2:
        fail("usage: make_dbcs_forms.py [LOCALES_DIR]")
    locales = Path(sys.argv[1] if len(sys.argv) == 2 else "/usr/share/i18n/locales")
    wide = {}
    for full, narrow in translit(locales / "translit_wide"):
        if 0x21 <= narrow <= 0x7E and narrow not in wide:
            wide[narrow] = full
    missing = [c for c in range(0x21, 0x7F) if c not in wide]
    if missing:
        fail(f"translit_wide gives no full-width form of {', '.join(f'{c:02X}' for c in missing)}")
    narrow = dict(translit(locales / "translit_narrow"))
    iconv = Iconv()

    out = [
        "# The built-in rows of the double-byte form table, made by tools/make_dbcs_forms.py",
        "# (run by hand; do not edit). Rows 4, 7 and 9 have no entries.",
        "#",
        "# columns: row  code set  block (printable | katakana)  character  form",
    ]
    for row, (code_set, bang, katakana) in ROWS.items():
        forms = []
        for c in range(0x21, 0x7F):
            forms.append(("printable", c, iconv.encode(code_set, wide[c])))
        if katakana:
            for i in range(KATAKANA_COUNT):
                target = narrow.get(0xFF61 + i)
                forms.append(("katakana", KATAKANA_FIRST + i, iconv.encode(code_set, target) if target else None))
        first = forms[0][2]
        if first is None or first.hex().upper() != bang:
            fail(f"row {row} ({code_set}): the form of '!' is {first.hex().upper() if first else 'none'}, not {bang}")
        for block, c, form in forms:
            if form is not None and len(form) == 2:
                out.append(f"{row}\t{code_set}\t{block}\t{c:02X}\t{form.hex().upper()}")
    print("\n".join(out))


if __name__ == "__main__":
    main()
