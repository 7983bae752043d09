#!/bin/bash
# Checks the two packages that ./build.sh leaves: each holds exactly the files
# a user should get, and its SHA256SUMS verifies. Makes the packages first
# when given --build (through their package workflows).
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(VeskReverb VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

if [ "${1:-}" = --build ]; then
  cmake --workflow --preset win32-package >/dev/null
  cmake --workflow --preset linux-package >/dev/null
fi

documents="LICENSE README.md SHA256SUMS vesk-reverb-manual.html"
declare -A expected=(
  [build/win32/vesk-reverb-$version-win32.zip]="$documents Module.sem"
  [build/native/vesk-reverb-$version-linux.tar.gz]="$documents
    linux-i386/vesk-reverb.so
    linux-x86_64/vesk-reverb.so linux-x86_64/vesk-audition linux-x86_64/vesk-validate
    linux-x86_64/ir_plot.py
    vesk-reverb.lv2/manifest.ttl vesk-reverb.lv2/vesk-reverb.ttl vesk-reverb.lv2/presets.ttl
    vesk-reverb.lv2/vesk-reverb-lv2.so"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Unpacks a package into a folder of its own; python3's zipfile reads a zip
# as any user's unzip would.
unpack() {
  local package=$1 into=$2
  mkdir -p "$into"
  case "$package" in
    *.zip) /usr/bin/python3 -m zipfile -e "$package" "$into" ;;
    *.tar.gz) tar -xzf "$package" -C "$into" ;;
  esac
}

status=0
for package in "${!expected[@]}"; do
  into="$work/$(basename "$package")"
  if [ ! -f "$package" ]; then
    echo "FAIL  $package is missing (./build.sh makes it)"
    status=1
    continue
  fi
  if ! unpack "$package" "$into"; then
    echo "FAIL  $package cannot be unpacked"
    status=1
    continue
  fi
  top="$into/$(basename "$package" | sed 's/\.\(zip\|tar\.gz\)$//')"
  held=$(cd "$top" 2>/dev/null && find . -type f | sed 's|^\./||' | sort)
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
done
exit $status
