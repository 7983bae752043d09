#!/bin/bash
# The plug-in in a real-time host: a JACK server on its dummy driver, jalv
# hosting the plug-in, a metronome clicking into both inputs, and jack_rec
# recording the click and both outputs. jalv must keep running, the ports
# must connect, and the outputs must carry the reverberated click: sound
# in the gaps where the click is silent. Waits are generous, so that a slow
# or loaded machine cannot fail it; xruns are counted and printed, never a
# failure. Exits 77 (skipped) when this machine cannot start a JACK server.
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
if ! jack_wait -w -t 30 > /dev/null 2>&1; then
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
# A short click five times a second: gaps of 180 ms in which only the
# reverberation can sound.
jack_metro -n metro -b 300 -D 20 -A 0.5 > "$work/metro.log" 2>&1 &
pids+=($!)

ports_shown() {
  jack_lsp 2>/dev/null | grep -q '^vesk:l_in$' && jack_lsp 2>/dev/null | grep -q '^metro:'
}
for _ in $(seq 300); do
  ports_shown && break
  sleep 0.2
done
click=$(jack_lsp 2>/dev/null | grep '^metro:' | head -n 1)
if [ -z "$click" ] || ! jack_lsp 2>/dev/null | grep -q '^vesk:l_in$'; then
  echo "FAIL: jalv or the metronome never showed their ports"
  grep -v 'manifest.ttl' "$work/jalv.log" | tail -n 20
  exit 1
fi
if ! { jack_connect "$click" vesk:l_in && jack_connect "$click" vesk:r_in; }; then
  echo "FAIL: could not connect the click to the plug-in's inputs"
  exit 1
fi

jack_rec -f "$work/recorded.wav" -d "$seconds" -b 16 "$click" vesk:l_out vesk:r_out \
  > "$work/rec.log" 2>&1 &
rec_pid=$!
pids+=($rec_pid)
# jack_rec stops by itself after the frames it was asked for.
for _ in $(seq $((seconds * 10 + 600))); do
  kill -0 "$rec_pid" 2>/dev/null || break
  sleep 0.1
done

status=0
if ! kill -0 "$jalv_pid" 2>/dev/null; then
  echo "FAIL: jalv stopped while running the plug-in"
  grep -v 'manifest.ttl' "$work/jalv.log" | tail -n 20
  status=1
fi
if kill -0 "$rec_pid" 2>/dev/null || [ ! -s "$work/recorded.wav" ]; then
  echo "FAIL: jack_rec recorded nothing:"
  tail -n 5 "$work/rec.log"
  status=1
elif ! /usr/bin/python3 - "$work/recorded.wav" <<'PY'
import sys, wave, array
with wave.open(sys.argv[1]) as f:
    channels, frames = f.getnchannels(), f.getnframes()
    samples = array.array("h", f.readframes(frames))
click = samples[0::channels]
outputs = [samples[1::channels], samples[2::channels]]
# Frames at least 20 ms after the click last sounded.
quiet_since, gaps = 0, []
for i, value in enumerate(click):
    quiet_since = quiet_since + 1 if value == 0 else 0
    if quiet_since > 960:
        gaps.append(i)
clicks = sum(1 for value in click if value != 0)
print("recorded %d frames: %d with the click, %d in its gaps" % (frames, clicks, len(gaps)))
if clicks == 0 or not gaps:
    sys.exit("FAIL: the click never reached the recording")
for name, out in zip(("l_out", "r_out"), outputs):
    rms = (sum(out[i] * out[i] for i in gaps) / len(gaps)) ** 0.5 / 32768
    print("%s in the gaps: RMS %.5f" % (name, rms))
    if rms < 1e-4:
        sys.exit("FAIL: %s is silent where only the reverberation could sound" % name)
PY
then
  status=1
fi
xruns=$(cat "$work/jackd.log" "$work/jalv.log" | grep -ci 'xrun')
echo "xruns reported by the server or jalv: $xruns (a figure of this machine's load, not a fault)"
[ $status -eq 0 ] && echo "PASS: jalv ran the plug-in; its outputs carry the reverberated click"
exit $status
