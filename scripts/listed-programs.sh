#!/bin/bash
# Prints a folder of links to every program that a fresh Debian gets from
# the packages scripts/install-packages.sh lists, their dependencies and the
# base system (what debootstrap's minbase installs: the required packages
# and apt), and nothing else. The build and test scripts run with PATH set
# to that folder alone, so that a program this project calls but does not
# list fails on every machine, not only on a fresh one.
#
# Usage: PATH=$(scripts/listed-programs.sh FOLDER)
set -euo pipefail
export LC_ALL=C
folder=$1

mapfile -t listed < <("$(dirname "$0")/install-packages.sh" --list)
mapfile -t base < <(dpkg-query -W -f '${binary:Package} ${Priority}\n' | awk '$2 == "required" {print $1}')
# apt names a package of the native architecture without one; dpkg wants the
# architecture wherever two are installed.
native=$(dpkg --print-architecture)
mapfile -t packages < <(
  apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances "${listed[@]}" "${base[@]}" apt 2>/dev/null |
    grep -v '^[[:space:]<]' | sed "/:/!s/\$/:$native/" | sort -u |
    join - <(dpkg-query -W -f '${Package}:${Architecture} ${binary:Package}\n' | sed "s/:all /:$native /" | sort -u) |
    cut -d' ' -f2)

rm -rf "$folder"
mkdir -p "$folder"
declare -A allowed=()
while read -r file; do
  allowed["$(readlink -f "$file")"]=1
  ln -sf "$file" "$folder/$(basename "$file")"
done < <(dpkg-query -L "${packages[@]}" 2>/dev/null | grep -E '^(/usr)?/s?bin/[^/]+$' | sort -u)

# Programs reached through Debian's alternatives (c++, the mingw compilers,
# ...): allowed where the alternative's choice belongs to an allowed package.
for link in /usr/bin/* /usr/sbin/*; do
  [ -L "$link" ] && [ ! -e "$folder/$(basename "$link")" ] || continue
  case "$(readlink "$link")" in /etc/alternatives/*) ;; *) continue ;; esac
  if [ -n "${allowed[$(readlink -f "$link")]:-}" ]; then
    ln -s "$link" "$folder/$(basename "$link")"
  fi
done
echo "$folder"
