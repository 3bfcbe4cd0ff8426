#!/usr/bin/env bash
# The work a line outside the scan kernel, counted in instructions by
# callgrind: velmor /N on the 10 MB uniform sheet of bench/run.sh, less the
# scan kernel's own instructions, a line; the same less what a run of an
# empty sheet costs (starting, loading, opening, closing); and the functions
# that take the most of it. Counts do not depend on the machine's load.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v valgrind >/dev/null || { echo "bench/instructions.sh needs valgrind" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release -j 4 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" "$PWD/build/release/velmor" "$PWD/bench" <<'PY'
import collections, os, re, subprocess, sys

work, velmor, bench = sys.argv[1:4]
sys.dont_write_bytecode = True
sys.path.insert(0, bench)
from sheets import make_sheet, uniform_line

make_sheet(os.path.join(work, "small.txt"), 10 << 20, uniform_line)
open(os.path.join(work, "empty.txt"), "wb").close()
with open(os.path.join(work, "small.txt"), "rb") as sheet:
    lines = sheet.read().count(b"\r\n")

def functions(sheet):
    """Instructions by function (their own, not of what they call) of velmor /N on sheet."""
    out = os.path.join(work, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, velmor, "/N"],
                   input=b"%s\nout.enc\nn" % sheet.encode(), cwd=work, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shown = subprocess.run(["callgrind_annotate", "--threshold=100", "--auto=no", out],
                           check=True, capture_output=True, text=True).stdout
    counts = collections.Counter()
    for row in shown.splitlines():
        match = re.match(r"^\s*([\d,]+)\s+(?:\(\s*[\d.]+%\)\s+)?(\S.*)$", row)
        if not match or "PROGRAM TOTALS" in match.group(2):
            continue
        name = match.group(2).split(":", 1)[-1].replace("(anonymous namespace)::", "")
        counts[re.sub(r"\(.*", "", name).split(" [")[0]] += int(match.group(1).replace(",", ""))
    return counts

def outside_kernel(counts):
    return sum(n for name, n in counts.items() if "FindGroups" not in name)

sheet, empty = functions("small.txt"), functions("empty.txt")
kernel = sum(n for name, n in sheet.items() if "FindGroups" in name)
print("10 MB uniform sheet, %d lines; instructions a line:" % lines)
print("  scan kernel                      %6.1f" % (kernel / lines))
print("  outside the kernel               %6.1f" % (outside_kernel(sheet) / lines))
print("  outside, less an empty sheet's   %6.1f" %
      ((outside_kernel(sheet) - outside_kernel(empty)) / lines))
for name, n in sheet.most_common(8):
    if "FindGroups" not in name:
        print("    %6.1f  %s" % (n / lines, name))
PY
