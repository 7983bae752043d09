#!/bin/bash
# Installs, from Debian's archive, whatever the build, the tests, the
# benchmarks and the documented commands need and this machine lacks, then
# the npm packages that the WAM plug-in's tests load, at the exact versions
# and hashes of tests/web/wam/package-lock.json, into tests/web/wam. Needs
# root (or sudo) only when something is missing; otherwise it says so and
# touches nothing.
#
#   scripts/install-packages.sh          install what is missing
#   scripts/install-packages.sh --list   print the packages, one per line
set -euo pipefail

native=$(dpkg --print-architecture)
packages=(
  cmake ninja-build g++       # the build
  g++-multilib                # 32-bit Linux builds
  g++-mingw-w64-i686-posix    # 32-bit Windows builds (Module.sem)
  wine wine32:i386            # running the Windows tests
  procps                      # pgrep, which finds a running wineserver
  libgtest-dev                # GoogleTest, also as sources for the cross builds
  "libbenchmark-dev:$native" libbenchmark-dev:i386 # Google Benchmark, 64- and 32-bit
  libsndfile1-dev pkg-config  # audio files for vesk-audition
  sox                         # audio through pipes in vesk-audition's tests, as users send it
  python3                     # the scripts, the release checks, the LV2 host tests
  python3-numpy python3-matplotlib # vesk-audition's impulse-response plot
  clang libclang-rt-14-dev    # the fuzzers (libFuzzer with the sanitizers)
  python3-pefile              # reading Module.sem's version resource back
  chromium                    # opening the manual page as a browser does
  lv2-dev sordi lilv-utils    # the LV2 edition, lv2_validate, lv2info, lv2apply, lv2bench
  liblilv-dev                 # the bundle read back as hosts read it, in its tests
  jalv jackd2                 # the LV2 edition in a real-time host
  libjack-jackd2-dev          # the JACK client that plays a file through jalv and records it
  ecasound lv2file lv2proc    # the LV2 edition in the hosts Linux users run
  espeak-ng                   # speech to play through the factory presets
  graphviz                    # the architecture picture
  git                         # clean clones for the reproducibility check
  build-essential dpkg-dev debhelper lintian # the Debian package: dpkg-buildpackage, dh, its checks
  valgrind                    # instruction counts in bench/ratios.py --callgrind
  emscripten nodejs           # the web edition, and its tests under Node
  firefox-esr python3-websocket # the web page's tests in a second browser; both browsers driven over WebSockets
)

if [ "${1:-}" = --list ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  # Named with an architecture where two may be installed: a bare name is
  # then ambiguous to dpkg.
  status=$(dpkg-query -W -f '${db:Status-Abbrev}' "$package" 2>/dev/null || true)
  [ "$status" = "ii " ] || missing+=("$package")
done

# The WAM packages, from the npm registry, exactly as the lockfile pins them
# (npm ci refuses a lockfile that disagrees with package.json and checks
# every hash); again only when the lockfile is newer than what is installed.
install_npm_packages() {
  local folder
  folder="$(dirname "$0")/../tests/web/wam"
  if [ "$folder/node_modules/.package-lock.json" -nt "$folder/package-lock.json" ]; then
    echo "The WAM packages are installed as tests/web/wam/package-lock.json pins them."
    return
  fi
  if ! command -v npm >/dev/null; then
    # Debian's nodejs leaves npm to a package of its own.
    echo "Installing from Debian's archive: npm"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends npm >/dev/null
  fi
  echo "Installing the WAM packages that tests/web/wam/package-lock.json pins"
  npm ci --prefix "$folder" --ignore-scripts --no-audit --no-fund >/dev/null
}

sudo=""
if [ ${#missing[@]} -eq 0 ]; then
  echo "All ${#packages[@]} packages this project needs are installed: nothing to install."
  [ "$(id -u)" -eq 0 ] || ! command -v sudo >/dev/null || sudo="sudo"
  install_npm_packages
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing from this machine: ${missing[*]}" >&2
    echo "Installing them needs root: run scripts/install-packages.sh as root, or install sudo." >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "Installing from Debian's archive: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "Adding the i386 architecture (for wine32 and the 32-bit libraries)"
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
install_npm_packages
