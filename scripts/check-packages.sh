#!/bin/bash
# Checks the two packages that ./build.sh leaves: each holds exactly the files
# a user should get, and its SHA256SUMS verifies. Builds the packages first
# when given --build (the native, linux32 and win32 builds must exist).
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(VeskReverb VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

if [ "${1:-}" = --build ]; then
  cmake --build --preset win32 --target package >/dev/null
  cmake --build --preset native --target package >/dev/null
fi

documents="LICENSE README.md SHA256SUMS vesk-reverb-manual.html"
declare -A expected=(
  [build/win32/vesk-reverb-$version-win32.zip]="$documents Module.sem"
  [build/native/vesk-reverb-$version-linux.tar.gz]="$documents
    linux-i386/vesk-reverb.so
    linux-x86_64/vesk-reverb.so linux-x86_64/vesk-audition linux-x86_64/vesk-validate
    linux-x86_64/ir_plot.py
    vesk-reverb.lv2/manifest.ttl vesk-reverb.lv2/vesk-reverb.ttl vesk-reverb.lv2/vesk-reverb-lv2.so"
)

status=0
for package in "${!expected[@]}"; do
  work=$(mktemp -d)
  case "$package" in
    *.zip) (cd "$work" && unzip -q "$OLDPWD/$package") ;;
    *.tar.gz) tar -xzf "$package" -C "$work" ;;
  esac
  top="$work/$(basename "$package" | sed 's/\.\(zip\|tar\.gz\)$//')"
  held=$(cd "$top" && find . -type f | sed 's|^\./||' | sort)
  wanted=$(printf '%s\n' ${expected[$package]} | sort)
  if [ "$held" != "$wanted" ]; then
    echo "FAIL  $package holds other files than it should:"
    diff <(echo "$wanted") <(echo "$held") | sed 's/^/      /' || true
    status=1
  elif ! (cd "$top" && sha256sum --quiet -c SHA256SUMS); then
    echo "FAIL  $package: SHA256SUMS does not verify"
    status=1
  else
    echo "PASS  $package: $(echo "$held" | wc -l) files, SHA256SUMS verifies"
  fi
  rm -rf "$work"
done
exit $status
