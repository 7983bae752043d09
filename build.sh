#!/bin/bash
# Builds the module library for every target (Module.sem for 32-bit Windows
# hosts, shared objects for 32-bit and 64-bit Linux, the LV2 bundle), the
# web page, the tools and the manual; makes the packages; then renders a demo through
# the library with an impulse-response report.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-packages.sh
PATH=$(scripts/listed-programs.sh "$PWD/build/listed-programs")
export PATH

# The win32 package takes its manual from native, and the Linux package its
# i386 shared object from linux32; each package workflow brings that piece
# up to date first.
for preset in web native linux32 win32; do
  echo "== building $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
echo "== packaging"
for workflow in win32-package linux-package; do
  if ! cmake --workflow --preset "$workflow" > "build/$workflow.log" 2>&1; then
    tail -n 40 "build/$workflow.log"
    echo "cmake --workflow --preset $workflow failed (whole log: build/$workflow.log)"
    exit 1
  fi
done

demo="$PWD/build/demo"
echo "== rendering the demo through the library"
build/native/vesk-audition --demo --force --quiet --ir-report "$demo" "$demo/demo.wav"

echo
echo "Demo and impulse-response report: $demo (demo.wav, ir.wav, ir.json, ir.png)"
version=$(cat build/native/version.txt)
echo "Module.sem (for the host):   $PWD/build/win32/Module.sem"
echo "32-bit Linux shared object:  $PWD/build/linux32/vesk-reverb.so"
echo "64-bit Linux shared object:  $PWD/build/native/vesk-reverb.so"
echo "LV2 bundle:                  $PWD/build/native/vesk-reverb.lv2"
echo "Manual:                      $PWD/build/native/vesk-reverb-manual.html"
echo "Web page (opens offline):    $PWD/build/web/web/vesk-reverb-web.html"
echo "Package for Windows hosts:   $PWD/build/win32/vesk-reverb-$version-win32.zip"
echo "Package for Linux:           $PWD/build/native/vesk-reverb-$version-linux.tar.gz"
echo "Debian package:              $PWD/build/native/deb/vesk-reverb_${version}_$(dpkg --print-architecture).deb"
echo "Debug information:           $PWD/build/win32/vesk-reverb-$version-win32-dbg.zip"
echo "                             $PWD/build/native/vesk-reverb-$version-linux-dbg.tar.gz"
echo "Copy Module.sem into your host's module folder and restart the host."
