#!/bin/bash
# Runs every test on every target: x86-64 Linux, i386 Linux, 32-bit Windows
# (under wine) and the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-packages.sh

failed=()
for preset in native linux32 win32 sanitize; do
  echo "== $preset"
  cmake --workflow --preset "$preset" || failed+=("$preset")
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All targets passed."
