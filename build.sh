#!/bin/bash
# Builds the module library for every target (Module.sem for 32-bit Windows
# hosts, and shared objects for 32-bit and 64-bit Linux) and the tools, then
# renders a demo through the library with an impulse-response report.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-packages.sh

for preset in native linux32 win32; do
  echo "== building $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

demo="$PWD/build/demo"
echo "== rendering the demo through the library"
build/native/vesk-audition --demo --force --quiet --ir-report "$demo" "$demo/demo.wav"

echo
echo "Demo and impulse-response report: $demo (demo.wav, ir.wav, ir.json, ir.png)"
echo "Module.sem (for the host):   $PWD/build/win32/Module.sem"
echo "32-bit Linux shared object:  $PWD/build/linux32/vesk-reverb.so"
echo "64-bit Linux shared object:  $PWD/build/native/vesk-reverb.so"
echo "Copy Module.sem into your host's module folder and restart the host."
