#!/usr/bin/env bash
# Whole-program figures, side by side in one run: velmor /N on a 100 MB sheet
# against cat writing a file as large as its output and base64 on the same
# input, checking mode against /N, and peak memory at 10 MB and 100 MB.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release -DVELMOR_BENCHMARKS=ON >/dev/null
cmake --build --preset release >/dev/null
build/release/bench/velmor_bench --benchmark_min_time=0.2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" "$PWD/build/release/velmor" <<'PY'
import os, random, subprocess, sys, time

work, velmor = sys.argv[1], sys.argv[2]

def make_sheet(path, size):
    rng = random.Random(1)
    names = ["ROSSI", "BIANCHI", "VERDI", "NERI", "GIALLI", "BRUNO", "MORO", "RUSSO"]
    with open(path, "wb") as sheet:
        written = 0
        while written < size:
            line = b"".join(("%s%d,%s,%d.5\r\n" % (rng.choice(names), rng.randrange(1000),
                             rng.choice("PLDCA"), rng.randrange(10))).encode() for _ in range(1000))
            sheet.write(line)
            written += len(line)

def run(command, answers=None, stdout=subprocess.DEVNULL):
    start = time.perf_counter()
    subprocess.run(command, input=answers, stdout=stdout, check=True, cwd=work)
    return time.perf_counter() - start

def velmor_peak_kib(sheet):
    # GNU time reports the peak of velmor itself, not of a forked interpreter.
    if not os.path.exists("/usr/bin/time"):
        return None
    result = subprocess.run(["/usr/bin/time", "-f", "%M", velmor, "/N"], cwd=work, check=True,
                            input=b"%s\nout.enc\nn" % sheet.encode(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    return int(result.stderr.split()[-1])

for name, size in (("small.txt", 10 << 20), ("big.txt", 100 << 20)):
    make_sheet(os.path.join(work, name), size)

def best(function, repeats=3):
    return min(function() for _ in range(repeats))

encode = best(lambda: run([velmor, "/N"], b"big.txt\nout.enc\nn"))
check = best(lambda: run([velmor], b"big.txt\nout.enc\nn"))
output_size = os.path.getsize(os.path.join(work, "out.enc"))
def cat_copy():
    with open(os.path.join(work, "copy.enc"), "wb") as copy:
        return run(["cat", "out.enc"], stdout=copy)
cat = best(cat_copy)
base64 = best(lambda: run(["base64", "big.txt"]))

print()
print("input %d MB, encoded output %d MB" % (os.path.getsize(os.path.join(work, "big.txt")) >> 20,
                                             output_size >> 20))
print("%-34s %8.3f s" % ("velmor /N", encode))
print("%-34s %8.3f s   velmor /N is %.2fx" % ("cat writing the same output size", cat, encode / cat))
print("%-34s %8.3f s   velmor /N is %.2fx" % ("base64 on the same input", base64, encode / base64))
print("%-34s %8.3f s   %.2fx of /N" % ("velmor (checking mode)", check, check / encode))
for name in ("small.txt", "big.txt"):
    peak = velmor_peak_kib(name)
    shown = "%8.1f MiB" % (peak / 1024) if peak else "(install the time package)"
    print("%-34s %s" % ("peak memory, " + name, shown))
PY
