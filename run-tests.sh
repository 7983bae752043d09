#!/bin/bash
# Runs every test on every target: x86-64 Linux, i386 Linux, 32-bit Windows
# (under wine) and the sanitizer build; then fuzzes the module for a bounded
# time (FUZZ_SECONDS, default 120).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-packages.sh

failed=()
targets=(native linux32 win32 sanitize fuzz)
for preset in native linux32 win32 sanitize; do
  echo "== $preset"
  cmake --workflow --preset "$preset" || failed+=("$preset")
done

echo "== fuzz"
fuzz_seconds="${FUZZ_SECONDS:-120}"
if cmake --preset fuzz >/dev/null && cmake --build --preset fuzz; then
  work="$(mktemp -d)"
  if ! build/fuzz/module_fuzzer -max_total_time="$fuzz_seconds" -print_final_stats=1 \
      -artifact_prefix="$work/" "$work" tests/fuzz/corpus > "$work/log" 2>&1; then
    tail -n 60 "$work/log"
    failed+=(fuzz)
  else
    grep -E '^(stat::number_of_executed_units|host actions run)' "$work/log" || true
    rm -rf "$work"
  fi
else
  failed+=(fuzz)
fi

passed=$(( ${#targets[@]} - ${#failed[@]} ))
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed: ${failed[*]}"
fi
echo "targets: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
