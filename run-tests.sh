#!/bin/bash
# Runs every test on every target: x86-64 Linux (with the LV2 edition), i386
# Linux, 32-bit Windows (under wine), the sanitizer builds for x86-64 and
# i386, and many instances on many threads under ThreadSanitizer; checks the
# two packages and that two clean builds give the same bytes; then fuzzes
# the x86-64 and the i386 builds side by side for a bounded time each
# (FUZZ_SECONDS, default 120). Ends with every test case that skipped, and
# why. Runs with PATH cut down to the programs of the packages that
# scripts/install-packages.sh lists, so that nothing unlisted is relied on.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-packages.sh
PATH=$(scripts/listed-programs.sh "$PWD/build/listed-programs")
export PATH

failed=()
test_presets=(native linux32 win32 sanitize sanitize32 threads)
targets=("${test_presets[@]}" packages reproducible fuzz fuzz32)
for preset in "${test_presets[@]}"; do
  echo "== $preset"
  rm -rf "build/$preset/test-reports" "build/$preset/ctest-report.xml"
  cmake --workflow --preset "$preset" || failed+=("$preset")
done

echo "== packages"
scripts/check-packages.sh --build || failed+=(packages)
echo "== reproducible"
scripts/check-reproducible.sh || failed+=(reproducible)

fuzz_seconds="${FUZZ_SECONDS:-120}"
fuzz_work="$(mktemp -d)"
trap 'rm -rf "$fuzz_work"' EXIT

# Builds the fuzzer of one preset and starts it in the background.
start_fuzzer() {
  local preset=$1
  mkdir -p "$fuzz_work/$preset/corpus"
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; }; then
    echo 1 > "$fuzz_work/$preset/status"
    return
  fi
  ( status=0
    "build/$preset/module_fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
        -artifact_prefix="$fuzz_work/$preset/" "$fuzz_work/$preset/corpus" tests/fuzz/corpus \
        > "$fuzz_work/$preset/log" 2>&1 || status=$?
    echo $status > "$fuzz_work/$preset/status" ) &
}

echo "== fuzz, fuzz32 ($fuzz_seconds s each, side by side)"
start_fuzzer fuzz
start_fuzzer fuzz32
wait
for preset in fuzz fuzz32; do
  if [ "$(cat "$fuzz_work/$preset/status")" != 0 ]; then
    echo "-- $preset found a fault or did not build:"
    tail -n 60 "$fuzz_work/$preset/log" 2>/dev/null || true
    failed+=("$preset")
  else
    echo "-- $preset"
    grep -E '^(stat::number_of_executed_units|host actions run)' "$fuzz_work/$preset/log" || true
  fi
done

echo "== skipped test cases"
skipped=$(scripts/list-skips.py "${test_presets[@]/#/build/}")
echo "${skipped:-none}"

passed=$(( ${#targets[@]} - ${#failed[@]} ))
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed: ${failed[*]}"
fi
echo "targets: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
