#!/bin/bash
# Installs, from Debian's archive, whatever the build and the tests need and
# this machine lacks. Needs root (or sudo) the first time only.
set -euo pipefail

packages=(
  cmake ninja-build g++       # the build
  g++-multilib                # 32-bit Linux builds
  g++-mingw-w64-i686-posix    # 32-bit Windows builds (Module.sem)
  wine wine32:i386            # running the Windows tests
  libgtest-dev                # GoogleTest, also as sources for the cross builds
  libbenchmark-dev libbenchmark-dev:i386 # Google Benchmark, 64- and 32-bit
  libsndfile1-dev pkg-config  # audio files for vesk-audition
  python3-numpy python3-matplotlib # vesk-audition's impulse-response plot
  clang libclang-rt-14-dev    # the fuzzers (libFuzzer with the sanitizers)
  python3-pefile              # reading Module.sem's version resource back
  chromium                    # opening the manual page as a browser does
  lv2-dev sordi lilv-utils    # the LV2 edition, lv2_validate, lv2info, lv2apply, lv2bench
  jalv jackd2                 # the LV2 edition in a real-time host
  graphviz                    # the architecture picture
)

missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing from Debian's archive: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "Adding the i386 architecture (for wine32)"
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
