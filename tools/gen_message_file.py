#!/usr/bin/env python3
"""Writes a message file from a table of numbered texts.

usage: gen_message_file.py TABLE OUTPUT

TABLE: tab-separated lines "number<TAB>text" ('#' starts a comment); every
text becomes message `number` of set 1. Numbers not listed get empty texts.
The file: the 20-byte header, the set count and 2 unused bytes, the set
table (index offset, message count), the index (length, 23-bit offset) and
the texts; every number is big-endian.
"""
import struct
import sys

HEADER = b"KQ message file\r\n  \0"


def build(sets):
    """sets: a list of lists of byte strings, set 1 first."""
    table_end = 24 + 6 * len(sets)
    index_at = table_end
    table = b""
    for texts in sets:
        table += struct.pack(">IH", index_at, len(texts))
        index_at += 4 * len(texts)
    index = b""
    body = b""
    text_at = index_at
    for texts in sets:
        for t in texts:
            if len(t) > 255:
                raise SystemExit("a text is longer than 255 bytes")
            index += bytes([len(t)]) + struct.pack(">I", text_at)[1:]
            body += t
            text_at += len(t)
    if text_at >= 1 << 23:
        raise SystemExit("the file is too large")
    return HEADER + struct.pack(">HH", len(sets), 0) + table + index + body


def main():
    source, target = sys.argv[1], sys.argv[2]
    texts = {}
    with open(source, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            key, _, text = line.partition("\t")
            n = int(key)
            if n < 1 or n in texts:
                raise SystemExit(f"{source}:{number}: bad or repeated number {key}")
            data = text.encode("utf-8")
            if len(data) > 80:
                raise SystemExit(f"{source}:{number}: text longer than 80 bytes")
            texts[n] = data
    top = max(texts) if texts else 0
    image = build([[texts.get(n, b"") for n in range(1, top + 1)]])
    with open(target, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main()
