#!/usr/bin/env bash
# Builds the libFuzzer targets and runs them side by side for a bounded time,
# each from its seed corpus; any finding fails the run and leaves its input in
# build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

findings=build/fuzz/findings
mkdir -p "$findings"
targets=(value_rule line_reader sheet decoder check command_words)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  echo "fuzzing $target for ${seconds}s"
  "build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=40000 \
    -artifact_prefix="$findings/$target-" -print_final_stats=0 "$work/$target" \
    "fuzz/corpus/$target" >"$findings/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for index in "${!targets[@]}"; do
  target=${targets[$index]}
  if wait "${pids[$index]}"; then
    grep -E '^Done' "$findings/$target.log" || true
  else
    tail -n 40 "$findings/$target.log"
    echo "fuzz_$target found a fault"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
