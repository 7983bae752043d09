#!/bin/bash
# Checks the packages that ./build.sh leaves: the zip and the tarball each
# hold exactly the files a user should get, and their SHA256SUMS verify; the
# Debian package installs, works and leaves nothing behind. Makes the
# packages first when given --build (through their package workflows).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --build ]; then
  for workflow in win32-package linux-package; do
    if ! cmake --workflow --preset "$workflow" > "build/$workflow.log" 2>&1; then
      echo "FAIL  cmake --workflow --preset $workflow:"
      tail -n 40 "build/$workflow.log" | sed 's/^/      /'
      exit 1
    fi
  done
fi
version=$(cat build/native/version.txt)
uri=$(cat build/native/lv2-uri.txt)

# What each archive must hold: this check's own statement, written apart
# from the packaging it checks.
documents="LICENSE README.md SHA256SUMS vesk-reverb-manual.html vesk-reverb-web.html
  vesk-reverb-wam/serve.py vesk-reverb-wam/$version/descriptor.json vesk-reverb-wam/$version/index.js
  vesk-reverb-wam/$version/gui.js vesk-reverb-wam/$version/processor-simd.js
  vesk-reverb-wam/$version/processor-plain.js"
declare -A expected=(
  [build/win32/vesk-reverb-$version-win32.zip]="$documents Module.sem"
  [build/native/vesk-reverb-$version-linux.tar.gz]="$documents
    linux-i386/vesk-reverb.so
    linux-x86_64/vesk-reverb.so linux-x86_64/vesk-audition linux-x86_64/vesk-validate
    linux-x86_64/ir_plot.py
    vesk-reverb.lv2/manifest.ttl vesk-reverb.lv2/vesk-reverb.ttl
    vesk-reverb.lv2/vesk-reverb-lv2.so"
)

# Beside each package, its -dbg archive: the .debug file of every binary.
declare -A debug_files=(
  [build/win32/vesk-reverb-$version-win32-dbg.zip]="Module.sem.debug"
  [build/native/vesk-reverb-$version-linux-dbg.tar.gz]="linux-i386/vesk-reverb.so.debug
    linux-x86_64/vesk-reverb.so.debug linux-x86_64/vesk-audition.debug linux-x86_64/vesk-validate.debug
    vesk-reverb.lv2/vesk-reverb-lv2.so.debug"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The binaries among a folder's files that still carry debug sections or a
# symbol table: what users install is stripped.
unstripped() {
  local file
  find "$1" -type f \( -name '*.so' -o -name '*.sem' -o -name 'vesk-audition' -o -name 'vesk-validate' \) |
    sort | while read -r file; do
      if objdump -h "$file" | grep -qE ' (\.debug_|\.symtab)'; then
        echo "${file#"$1"/}"
      fi
    done
}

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

# The Debian package, as a user installs it: lintian finds no error; dpkg
# installs it into a throwaway root, which a private mount namespace lays
# over /usr, so that lilv's own search finds the plug-in without LV2_PATH
# and the tools run where the package puts them; removing it leaves no
# file behind.
check_deb() {
  local deb=$1 root="$work/root"
  if [ ! -f "$deb" ]; then
    echo "FAIL  $deb is missing (./build.sh makes it)"
    return 1
  fi
  if ! lintian --fail-on error "$deb" > "$work/lintian.log" 2>&1; then
    echo "FAIL  $deb: lintian reports errors:"
    sed 's/^/      /' "$work/lintian.log"
    return 1
  fi
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$work/overlay"
  touch "$root/var/lib/dpkg/status"
  # The libraries it depends on are the host's, outside the throwaway root.
  if ! dpkg --root="$root" --log=/dev/null --force-depends -i "$deb" > "$work/dpkg.log" 2>&1; then
    echo "FAIL  $deb does not install:"; sed 's/^/      /' "$work/dpkg.log"
    return 1
  fi
  if [ ! -s "$root/usr/share/doc/vesk-reverb/vesk-reverb-web.html" ]; then
    echo "FAIL  $deb does not install the web page in /usr/share/doc/vesk-reverb"
    return 1
  fi
  if [ ! -s "$root/usr/share/vesk-reverb/vesk-reverb-wam/$version/index.js" ] ||
     [ ! -s "$root/usr/share/vesk-reverb/vesk-reverb-wam/serve.py" ]; then
    echo "FAIL  $deb does not install the WAM plug-in in /usr/share/vesk-reverb/vesk-reverb-wam"
    return 1
  fi
  if [ -n "$(unstripped "$root/usr")" ]; then
    echo "FAIL  $deb installs binaries with debug sections or symbols: $(unstripped "$root/usr" | xargs)"
    return 1
  fi
  local as_root=() searched="lilv's own search, without LV2_PATH,"
  [ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
  local installed=ok
  if unshare "${as_root[@]}" --mount true 2> /dev/null; then
    unshare "${as_root[@]}" --mount bash -c '
      set -e
      mount -t overlay overlay -o "lowerdir=/usr,upperdir=$1/usr,workdir=$2" /usr
      env -u LV2_PATH lv2ls | grep -qx "$4"
      env -u LV2_PATH lv2info "$4" | grep -q "Gated drum room"
      /usr/bin/vesk-audition --demo --quiet --force "$3/demo.wav" > /dev/null
      /usr/bin/vesk-validate /usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/vesk-reverb/vesk-reverb.so > /dev/null
    ' check "$root" "$work/overlay" "$work" "$uri" > "$work/installed.log" 2>&1 || installed=failed
  else
    # No private mount namespace here (a chroot whose root is no mount
    # point): lilv is pointed at the root's LV2 folder instead, and the
    # tools run from the root, where they find their library all the same.
    searched="LV2_PATH set to its LV2 folder (no mount namespace here for lilv's own search),"
    lv2dir="$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/lv2"
    { LV2_PATH="$lv2dir" lv2ls | grep -qx "$uri" &&
      LV2_PATH="$lv2dir" lv2info "$uri" | grep -q "Gated drum room" &&
      "$root/usr/bin/vesk-audition" --demo --quiet --force "$work/demo.wav" > /dev/null &&
      "$root/usr/bin/vesk-validate" "$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/vesk-reverb/vesk-reverb.so" > /dev/null
    } > "$work/installed.log" 2>&1 || installed=failed
  fi
  if [ "$installed" = failed ]; then
    echo "FAIL  $deb, installed: lv2ls, lv2info, vesk-audition or vesk-validate failed:"
    sed 's/^/      /' "$work/installed.log"
    return 1
  fi
  dpkg --root="$root" --log=/dev/null --purge vesk-reverb > /dev/null 2>&1
  local left
  left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg*')
  if [ -n "$left" ]; then
    echo "FAIL  $deb leaves files behind when removed:"; echo "$left" | sed 's/^/      /'
    return 1
  fi
  local warnings
  warnings=$(grep -c '^W:' "$work/lintian.log" || true)
  echo "PASS  $deb: lintian finds no error ($warnings warnings); installed (every binary stripped), $searched lv2ls lists the plug-in; removal leaves nothing"
}

status=0
deb="build/native/deb/vesk-reverb_${version}_$(dpkg --print-architecture).deb"
check_deb "$deb" || status=1
# Unpacks an archive into a folder of its own and compares what it holds
# with WANTED (its files, by their paths under the archive's top folder).
# Sets top and held; says why and answers 1 when they differ.
unpacked_holding() {
  local archive=$1 wanted
  wanted=$(printf '%s\n' $2 | sort)
  local into="$work/$(basename "$archive")"
  if [ ! -f "$archive" ] || ! unpack "$archive" "$into"; then
    echo "FAIL  $archive is missing or cannot be unpacked (./build.sh makes it)"
    return 1
  fi
  top="$into/$(basename "$archive" | sed 's/\.\(zip\|tar\.gz\)$//')"
  held=$(cd "$top" 2>/dev/null && find . -type f | sed 's|^\./||' | sort)
  if [ "$held" != "$wanted" ]; then
    echo "FAIL  $archive holds other files than it should:"
    diff <(echo "$wanted") <(echo "$held") | sed 's/^/      /' || true
    return 1
  fi
}

for package in "${!expected[@]}"; do
  if ! unpacked_holding "$package" "${expected[$package]}"; then
    status=1
  elif ! (cd "$top" && sha256sum --quiet -c SHA256SUMS); then
    echo "FAIL  $package: SHA256SUMS does not verify"
    status=1
  elif [ -n "$(unstripped "$top")" ]; then
    echo "FAIL  $package ships binaries with debug sections or symbols: $(unstripped "$top" | xargs)"
    status=1
  else
    echo "PASS  $package: $(echo "$held" | wc -l) files, SHA256SUMS verifies, every binary stripped"
  fi
done
for archive in "${!debug_files[@]}"; do
  if unpacked_holding "$archive" "${debug_files[$archive]}"; then
    echo "PASS  $archive: $(echo "$held" | wc -l) .debug files, one for each shipped binary"
  else
    status=1
  fi
done
exit $status
