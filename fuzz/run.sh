#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time from its seed
# corpus; any finding fails the run and leaves its input in build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

findings=build/fuzz/findings
mkdir -p "$findings"
targets=(value_rule line_reader sheet decoder)
for target in "${targets[@]}"; do
  work=$(mktemp -d)
  echo "fuzzing $target for ${seconds}s"
  if ! "build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=40000 \
      -artifact_prefix="$findings/$target-" -print_final_stats=0 "$work" "fuzz/corpus/$target" \
      >"$findings/$target.log" 2>&1; then
    tail -n 40 "$findings/$target.log"
    rm -rf "$work"
    echo "fuzz_$target found a fault"
    exit 1
  fi
  grep -E '^Done' "$findings/$target.log" || true
  rm -rf "$work"
done
echo "fuzz: ${#targets[@]} passed, 0 failed"
