#!/bin/bash
# Runs every test on every target: WebAssembly under Node (the web
# edition), x86-64 Linux (with the LV2 edition), i386
# Linux, 32-bit Windows (under wine), the sanitizer builds for x86-64 and
# i386, and many instances on many threads under ThreadSanitizer; runs the
# side-by-side benchmark once, briefly, without asserting a time; checks the
# two packages and that two clean builds give the same bytes; then fuzzes
# the x86-64 and the i386 builds side by side, the module's exports and the
# LV2 entry points, for a bounded time each (FUZZ_SECONDS, default 120),
# keeping corpus and findings under build/PRESET/fuzzing/. Ends with every
# test case that skipped, and why. Runs with PATH cut down to the programs of the packages that
# scripts/install-packages.sh lists, so that nothing unlisted is relied on.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-packages.sh
PATH=$(scripts/listed-programs.sh "$PWD/build/listed-programs")
export PATH

failed=()
# The web build first: the native tests hold its renders to vesk-audition's.
test_presets=(web native linux32 win32 sanitize sanitize32 threads)
targets=("${test_presets[@]}" benchmark packages reproducible fuzz fuzz32)
for preset in "${test_presets[@]}"; do
  echo "== $preset"
  rm -rf "build/$preset/test-reports" "build/$preset/ctest-report.xml"
  cmake --workflow --preset "$preset" || failed+=("$preset")
done

# The build against itself, briefly: the side-by-side benchmark must run on
# every shipped target; it asserts no time.
echo "== benchmark"
bench/compare_builds.py --quick . . || failed+=(benchmark)

echo "== packages"
scripts/check-packages.sh --build || failed+=(packages)
echo "== reproducible"
scripts/check-reproducible.sh || failed+=(reproducible)

fuzz_seconds="${FUZZ_SECONDS:-120}"
fuzzers=(module_fuzzer lv2_fuzzer)

# Runs one fuzzer of one preset in the background. Its corpus and whatever
# it finds stay in the build tree, where the run's output names them.
start_fuzzer() {
  local preset=$1 fuzzer=$2 seeds=tests/fuzz/corpus-$2
  local work="build/$preset/fuzzing/$fuzzer"
  mkdir -p "$work/corpus" "$work/findings"
  ( status=0
    "build/$preset/$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
        -artifact_prefix="$work/findings/" "$work/corpus" "$seeds" > "$work/log" 2>&1 || status=$?
    echo $status > "$work/status" ) &
}

echo "== fuzz, fuzz32 (each fuzzer $fuzz_seconds s, the two builds side by side)"
declare -A built=()
for preset in fuzz fuzz32; do
  if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset"; then
    built[$preset]=yes
  else
    echo "-- $preset did not build"
  fi
done
for fuzzer in "${fuzzers[@]}"; do
  for preset in fuzz fuzz32; do
    rm -f "build/$preset/fuzzing/$fuzzer/status"
    [ -n "${built[$preset]:-}" ] && start_fuzzer "$preset" "$fuzzer"
  done
  wait
done
for preset in fuzz fuzz32; do
  outcome=passed
  for fuzzer in "${fuzzers[@]}"; do
    work="build/$preset/fuzzing/$fuzzer"
    if [ "$(cat "$work/status" 2>/dev/null)" != 0 ]; then
      echo "-- $preset $fuzzer found a fault or did not run (findings kept in $work/findings/):"
      tail -n 60 "$work/log" 2>/dev/null || true
      outcome=failed
    else
      echo "-- $preset $fuzzer (corpus in $work/corpus/)"
      grep -E '^(stat::number_of_executed_units|host actions run)' "$work/log" || true
    fi
  done
  [ "$outcome" = passed ] || failed+=("$preset")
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
