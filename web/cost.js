// The web edition's cost, as the page shows it and bench/web_cost.py
// holds it to the native engine's: an instance of one of its scripts run
// exactly as bench/driver_bench.cpp runs the native one (calls of 128
// frames, block 128, 44.1 kHz, every control at the driver's 0 V, the same
// noise on both inputs; live play runs calls of 64), through the edition's own calls: the module and its host side
// alone, without the page's copying. The best of `rounds` rounds of
// `seconds` of audio each, in ns per frame; the first rounds let the
// browser compile the hot code fully. Under Node:
//   node cost.js VESK_WEB_SCRIPT [ROUNDS [SECONDS]]
"use strict";

function veskWebCost(VeskWeb, rounds, seconds, now) {
  const CALL = 128, RATE = 44100;
  return VeskWeb().then((vesk) => {
    if (!vesk._veskOpen(RATE, CALL, CALL, 0))
      throw new Error(vesk.UTF8ToString(vesk._veskRefusal()));
    const heap = vesk.HEAPF32, left = vesk._veskBuffer(0) / 4, right = vesk._veskBuffer(1) / 4;
    let seed = 1;
    for (let i = 0; i < CALL; ++i) {
      seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
      heap[left + i] = heap[right + i] = Math.fround((seed >>> 8) / 16777216 - 0.5);
    }
    const calls = Math.floor(seconds * RATE / CALL);
    let best = Infinity;
    for (let round = 0; round < rounds; ++round) {
      const started = now();
      for (let i = 0; i < calls; ++i)
        vesk._veskRun(CALL);
      best = Math.min(best, (now() - started) * 1e6 / (calls * CALL));
    }
    return best;
  });
}

if (typeof module !== "undefined" && require.main === module) {
  const [script, rounds, seconds] = process.argv.slice(2);
  veskWebCost(require(require("path").resolve(script)), Number(rounds || 5), Number(seconds || 2),
              () => performance.now()).then((ns) => console.log(ns.toFixed(3)));
}
