#!/bin/bash
# Builds the committed state twice, from two clean clones in two unrelated
# folders, and compares the SHA-256 of every shipped file and package. A
# release is only worth its checksums if anyone can rebuild the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
repository="$PWD"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

shipped=(
  build/win32/Module.sem
  build/linux32/vesk-reverb.so
  build/native/vesk-reverb.so
  build/native/vesk-audition
  build/native/vesk-validate
  build/native/vesk-reverb-manual.html
  build/web/web/vesk-reverb-web.html
  build/web/web/vesk-reverb-wam/serve.py
  build/native/vesk-reverb.lv2/vesk-reverb-lv2.so
  build/native/vesk-reverb.lv2/vesk-reverb.ttl
  build/native/vesk-reverb.lv2/manifest.ttl
)

build_clone() {
  local dir=$1
  git clone --quiet "$repository" "$dir"
  if ! (
    cd "$dir"
    # The shipped files only: no tests or benchmarks.
    for preset in web native linux32 win32; do
      cmake --preset "$preset" --no-warn-unused-cli -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCHMARKS=OFF
      cmake --build --preset "$preset"
    done
    cmake --workflow --preset win32-package
    cmake --workflow --preset linux-package
  ) > "$dir.log" 2>&1; then
    echo "FAIL  building $dir:"
    tail -n 40 "$dir.log" | sed 's/^/      /'
    return 1
  fi
}

first="$work/a/vesk-reverb"
second="$work/b/elsewhere/deeper/checkout"
echo "building twice: $first and $second"
build_clone "$first"
build_clone "$second"

version=$(cat "$first/build/native/version.txt")
for name in descriptor.json index.js gui.js processor-simd.js processor-plain.js; do
  shipped+=("build/web/web/vesk-reverb-wam/$version/$name")
done
shipped+=(build/win32/vesk-reverb-$version-win32.zip build/native/vesk-reverb-$version-linux.tar.gz
  build/win32/vesk-reverb-$version-win32-dbg.zip build/native/vesk-reverb-$version-linux-dbg.tar.gz
  "build/native/deb/vesk-reverb_${version}_$(dpkg --print-architecture).deb"
  "build/native/deb/vesk-reverb-dbgsym_${version}_$(dpkg --print-architecture).deb")

status=0
for file in "${shipped[@]}"; do
  if [ ! -f "$first/$file" ] || [ ! -f "$second/$file" ]; then
    echo "MISSING  $file"
    status=1
    continue
  fi
  a=$(sha256sum < "$first/$file" | cut -d' ' -f1)
  b=$(sha256sum < "$second/$file" | cut -d' ' -f1)
  if [ "$a" = "$b" ]; then
    echo "SAME  $a  $file"
  else
    echo "DIFF  $file: $a / $b"
    status=1
  fi
done
exit $status
