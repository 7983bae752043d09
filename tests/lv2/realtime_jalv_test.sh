#!/bin/bash
# The plug-in in a real-time host: a JACK server on its dummy driver, jalv
# hosting the plug-in, a metronome clicking into both inputs for a few
# seconds. It must keep running and the server must report no xruns.
# Exits 77 (skipped) when this machine cannot start a JACK server.
set -u
build_dir=$1
uri=$2
seconds=${3:-4}

work=$(mktemp -d)
# One fixed server name: JACK keeps a small table of servers, and a name
# that comes back takes over its own stale entry instead of filling the table.
export JACK_DEFAULT_SERVER="vesk-test"
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$build_dir"
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  # Given time to leave, the server removes its own entry from JACK's table.
  for _ in $(seq 50); do
    alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

jackd --no-realtime -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
pids+=($!)
if ! jack_wait -w -t 10 > /dev/null 2>&1; then
  echo "SKIPPED: no JACK server could be started here:"
  tail -n 5 "$work/jackd.log"
  exit 77
fi

# jalv reads commands from its standard input: give it one that stays open.
mkfifo "$work/commands"
exec 3<> "$work/commands"
jalv -n vesk -x "$uri" < "$work/commands" > "$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=($jalv_pid)
jack_metro -n metro -b 300 -A 0.5 > "$work/metro.log" 2>&1 &
pids+=($!)

for _ in $(seq 50); do
  jack_lsp 2>/dev/null | grep -q '^vesk:l_in$' && jack_lsp 2>/dev/null | grep -q '^metro:' && break
  sleep 0.2
done
click=$(jack_lsp 2>/dev/null | grep '^metro:' | head -n 1)
if [ -z "$click" ] || ! jack_lsp 2>/dev/null | grep -q '^vesk:l_in$'; then
  echo "FAIL: jalv or the metronome never showed their ports"
  grep -v 'manifest.ttl' "$work/jalv.log" | tail -n 20
  exit 1
fi
jack_connect "$click" vesk:l_in && jack_connect "$click" vesk:r_in &&
  jack_connect vesk:l_out system:playback_1 && jack_connect vesk:r_out system:playback_2 || {
  echo "FAIL: could not connect the ports"; exit 1; }

sleep "$seconds"
status=0
if ! kill -0 "$jalv_pid" 2>/dev/null; then
  echo "FAIL: jalv stopped while running the plug-in"
  status=1
fi
if ! kill -0 "${pids[0]}" 2>/dev/null; then
  echo "FAIL: the JACK server stopped"
  status=1
fi
if grep -qi 'xrun' "$work/jackd.log" "$work/jalv.log"; then
  echo "FAIL: xruns reported:"
  grep -hi 'xrun' "$work/jackd.log" "$work/jalv.log" | head
  status=1
fi
[ $status -eq 0 ] && echo "PASS: jalv ran the plug-in for $seconds s with a click on both inputs, no xruns"
exit $status
