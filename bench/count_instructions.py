#!/usr/bin/env python3
"""Instructions per statement of every benchmark row, counted by callgrind.

usage: count_instructions.py BENCH [--count N] [--rows TEXT]

Runs BENCH --instructions=N under valgrind's callgrind. For each row the
bench runs ten statements, zeroes the counters, runs N statements and dumps
the counters under the row's name; this prints each dump's instruction
count divided by N. TEXT keeps the rows whose name contains it.
"""
import argparse
import re
import subprocess
import sys
import tempfile
from pathlib import Path


def main():
    p = argparse.ArgumentParser()
    p.add_argument("bench")
    p.add_argument("--count", type=int, default=1000)
    p.add_argument("--rows", default="")
    args = p.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        out = Path(tmp) / "cg.out"
        cmd = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
               args.bench, f"--instructions={args.count}"]
        if args.rows:
            cmd.append(f"--rows={args.rows}")
        run = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            sys.exit(f"count_instructions: valgrind failed:\n{run.stderr}")
        dumps = sorted(Path(tmp).glob("cg.out.*"), key=lambda f: int(f.suffix[1:]))
        for dump in dumps:
            text = dump.read_text(errors="replace")
            name = re.search(r"^desc: Trigger: Client Request: (.*) x(\d+)$", text, re.M)
            summary = re.search(r"^summary: (\d+)$", text, re.M)
            if not name or not summary:
                continue
            per = int(summary.group(1)) / int(name.group(2))
            print(f"{name.group(1):<40} {per:8.0f}")


if __name__ == "__main__":
    main()
