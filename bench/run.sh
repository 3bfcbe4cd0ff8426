#!/usr/bin/env bash
# Whole-program figures, side by side in one run: velmor /N on a 100 MB sheet
# (by the scan path chosen here and by SSE2) against cat writing a file as
# large as its output and base64 on the same input, checking mode against
# /N, and peak memory at 10 MB and 100 MB. Each figure is the median of
# interleaved runs (RUNS, 7 unless set), with the fastest beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release -DVELMOR_BENCHMARKS=ON >/dev/null
cmake --build --preset release -j 4 >/dev/null
build/release/bench/velmor_bench --benchmark_min_time=0.2 2>&1 | tee "${TMPDIR:-/tmp}/velmor_bench.$$"
path=$(sed -n 's/^scan_path: //p' "${TMPDIR:-/tmp}/velmor_bench.$$")
rm -f "${TMPDIR:-/tmp}/velmor_bench.$$"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" "$PWD/build/release/velmor" "$path" "${RUNS:-7}" <<'PY'
import os, random, statistics, subprocess, sys, time

work, velmor, path, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])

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

def run(command, answers=None, stdout=subprocess.DEVNULL, scan=None):
    environment = dict(os.environ)
    environment.pop("VELMOR_SCAN", None)
    if scan:
        environment["VELMOR_SCAN"] = scan
    start = time.perf_counter()
    subprocess.run(command, input=answers, stdout=stdout, check=True, cwd=work, env=environment)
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

# Every timed writer starts on a fresh file: emptying one of 390 MB costs the
# file system a tenth of a second, outside of cat's time as of velmor's.
def fresh(name):
    path = os.path.join(work, name)
    if os.path.exists(path):
        os.remove(path)

def velmor_run(command, scan=None):
    fresh("out.enc")
    return run(command, b"big.txt\nout.enc\nn", scan=scan)

def cat_copy():
    fresh("copy.enc")
    with open(os.path.join(work, "copy.enc"), "wb") as copy:
        return run(["cat", "out.enc"], stdout=copy)

targets = {
    "velmor /N": lambda: velmor_run([velmor, "/N"]),
    "velmor /N, sse2": lambda: velmor_run([velmor, "/N"], scan="sse2"),
    "velmor (checking mode)": lambda: velmor_run([velmor]),
    "cat writing the same output size": cat_copy,
    "base64 on the same input": lambda: run(["base64", "big.txt"]),
}
run([velmor, "/N"], b"big.txt\nout.enc\nn")  # warms the caches and makes out.enc
times = {name: [] for name in targets}
for _ in range(runs):
    for name, target in targets.items():
        times[name].append(target())
median = {name: statistics.median(values) for name, values in times.items()}
fastest = {name: min(values) for name, values in times.items()}

def ratio(name, against):
    return "%5.2fx (fastest %5.2fx)" % (median[name] / median[against],
                                        fastest[name] / fastest[against])

print()
print("scan path in use: %s" % path)
print("input %d MB, encoded output %d MB, %d interleaved runs" % (
    os.path.getsize(os.path.join(work, "big.txt")) >> 20,
    os.path.getsize(os.path.join(work, "out.enc")) >> 20, runs))
for name in targets:
    print("%-34s median %7.3f s   fastest %7.3f s" % (name, median[name], fastest[name]))
cat, base64 = "cat writing the same output size", "base64 on the same input"
print("velmor /N against cat               %s" % ratio("velmor /N", cat))
print("velmor /N, sse2 against cat         %s" % ratio("velmor /N, sse2", cat))
print("velmor /N against base64            %s" % ratio("velmor /N", base64))
print("velmor /N, sse2 against base64      %s" % ratio("velmor /N, sse2", base64))
print("checking mode against /N            %s" % ratio("velmor (checking mode)", "velmor /N"))
for name in ("small.txt", "big.txt"):
    peak = velmor_peak_kib(name)
    shown = "%8.2f MiB" % (peak / 1024) if peak else "(install the time package)"
    print("%-34s %s" % ("peak memory, " + name, shown))
PY
