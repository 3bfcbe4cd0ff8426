#!/usr/bin/env bash
# Whole-program figures, side by side in one run, for three sheets of 100 MB:
# a uniform one of short plain records, a varied one of the records users
# write (names with blanks and accents, role words, levels with suffixes and
# radix forms, dot keywords, about 2 % empty lines) and one of 200-character
# records. For each: velmor /N (by the scan path chosen here and by SSE2)
# against cat writing a file as large as its output and base64 on the same
# input, and checking mode against /N; then peak memory at 10 MB and 100 MB.
# Each figure is the median of interleaved runs (RUNS, 7 unless set), with
# the fastest and the median system time beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release -DVELMOR_BENCHMARKS=ON >/dev/null
cmake --build --preset release -j 4 >/dev/null
build/release/bench/velmor_bench --benchmark_min_time=0.2 2>&1 | tee "${TMPDIR:-/tmp}/velmor_bench.$$"
path=$(sed -n 's/^scan_path: //p' "${TMPDIR:-/tmp}/velmor_bench.$$")
rm -f "${TMPDIR:-/tmp}/velmor_bench.$$"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" "$PWD/build/release/velmor" "$path" "${RUNS:-7}" "$PWD/bench" <<'PY'
import os, resource, statistics, subprocess, sys, time

work, velmor, path, runs, bench = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]

sys.dont_write_bytecode = True
sys.path.insert(0, bench)
from sheets import long_line, make_sheet, uniform_line, varied_line

# The system time of the runs, by target, beside their wall time: the
# kernel's work for a run, its writeback of the output included.
system_time = []

def run(command, answers=None, stdout=subprocess.DEVNULL, scan=None):
    environment = dict(os.environ)
    environment.pop("VELMOR_SCAN", None)
    if scan:
        environment["VELMOR_SCAN"] = scan
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_stime
    start = time.perf_counter()
    subprocess.run(command, input=answers, stdout=stdout, check=True, cwd=work, env=environment)
    wall = time.perf_counter() - start
    system_time.append(resource.getrusage(resource.RUSAGE_CHILDREN).ru_stime - before)
    return wall

def velmor_peak_kib(sheet):
    # GNU time reports the peak of velmor itself, not of a forked interpreter.
    if not os.path.exists("/usr/bin/time"):
        return None
    result = subprocess.run(["/usr/bin/time", "-f", "%M", velmor, "/N"], cwd=work, check=True,
                            input=b"%s\nout.enc\nn" % sheet.encode(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    return int(result.stderr.split()[-1])

sheets = [("uniform", "uniform.txt", uniform_line), ("varied", "varied.txt", varied_line),
          ("long lines", "long.txt", long_line)]
make_sheet(os.path.join(work, "small.txt"), 10 << 20, uniform_line)
for _, name, make_line in sheets:
    make_sheet(os.path.join(work, name), 100 << 20, make_line)

# Every timed writer starts on a fresh file: emptying one of 390 MB costs the
# file system a tenth of a second, outside of cat's time as of velmor's.
def fresh(name):
    path = os.path.join(work, name)
    if os.path.exists(path):
        os.remove(path)

def velmor_run(sheet, command, scan=None):
    fresh("out.enc")
    return run(command, b"%s\nout.enc\nn" % sheet.encode(), scan=scan)

def cat_copy(sheet):
    # The same output size: what velmor wrote for this sheet.
    fresh("copy.enc")
    with open(os.path.join(work, "copy.enc"), "wb") as copy:
        return run(["cat", sheet + ".enc"], stdout=copy)

targets = {}
for label, name, _ in sheets:
    run([velmor, "/N"], b"%s\n%s.enc\nn" % (name.encode(), name.encode()))  # its output size
    targets[(label, "velmor /N")] = lambda name=name: velmor_run(name, [velmor, "/N"])
    targets[(label, "velmor /N, sse2")] = lambda name=name: velmor_run(name, [velmor, "/N"], "sse2")
    targets[(label, "checking mode")] = lambda name=name: velmor_run(name, [velmor])
    targets[(label, "cat, same output size")] = lambda name=name: cat_copy(name)
    targets[(label, "base64 of the input")] = lambda name=name: run(["base64", name])
times = {key: [] for key in targets}
system = {key: [] for key in targets}
for _ in range(runs):
    for key, target in targets.items():
        times[key].append(target())
        system[key].append(system_time[-1])
median = {key: statistics.median(values) for key, values in times.items()}
fastest = {key: min(values) for key, values in times.items()}
median_system = {key: statistics.median(values) for key, values in system.items()}

def ratio(label, name, against):
    return "%5.2fx (fastest %5.2fx)" % (median[(label, name)] / median[(label, against)],
                                        fastest[(label, name)] / fastest[(label, against)])

print()
print("scan path in use: %s, %d interleaved runs" % (path, runs))
cat, base64 = "cat, same output size", "base64 of the input"
for label, name, _ in sheets:
    print()
    print("%s sheet: input %d MB, encoded output %d MB" % (
        label, os.path.getsize(os.path.join(work, name)) >> 20,
        os.path.getsize(os.path.join(work, name + ".enc")) >> 20))
    for key in targets:
        if key[0] == label:
            print("  %-28s median %7.3f s   fastest %7.3f s   system %7.3f s" % (
                key[1], median[key], fastest[key], median_system[key]))
    print("  velmor /N against cat          %s" % ratio(label, "velmor /N", cat))
    print("  /N, sse2 against cat           %s" % ratio(label, "velmor /N, sse2", cat))
    print("  /N, sse2 against /N            %s" % ratio(label, "velmor /N, sse2", "velmor /N"))
    print("  velmor /N against base64       %s" % ratio(label, "velmor /N", base64))
    print("  checking mode against /N       %s" % ratio(label, "checking mode", "velmor /N"))
print()
for name in ("small.txt", "uniform.txt"):
    peak = velmor_peak_kib(name)
    shown = "%8.2f MiB" % (peak / 1024) if peak else "(install the time package)"
    print("peak memory, %3d MB sheet  %s" % (os.path.getsize(os.path.join(work, name)) >> 20,
                                             shown))
PY
