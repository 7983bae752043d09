#!/bin/bash
# CTest's emulator for the Windows test programs.
#
# Wine starts background processes (wineserver, services, ...) with the first
# program of a session; if that program is a test, they inherit CTest's output
# pipe and CTest waits for them to exit. So a session is started here first,
# detached from every pipe, and the tests then join it.
set -euo pipefail

export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/vesk-wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installers: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$WINEPREFIX")"

# -o: the lock is not inherited by the daemons, which outlive this script.
flock -o "$WINEPREFIX.lock" bash -c '
  if [ ! -f "$WINEPREFIX/.vesk-ready" ]; then
    wineboot --init </dev/null >/dev/null 2>&1 || true
    wineserver --wait </dev/null >/dev/null 2>&1 || true
    touch "$WINEPREFIX/.vesk-ready"
  fi
  if ! pgrep -u "$(id -u)" -x wineserver >/dev/null; then
    # A persistence time is attached to -p: alone it would mean "forever".
    setsid wineserver -p30 </dev/null >/dev/null 2>&1
    setsid wine wineboot </dev/null >/dev/null 2>&1 || true
  fi
'
exec wine "$@"
