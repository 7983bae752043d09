// The web edition's scripts timed under Node as bench/library_bench.cpp
// times the native libraries: each script's module opened with the block
// size and run call after call of one block over the same seconds of
// stereo noise, fresh for every call, through the edition's own calls. The
// scripts take turns, round after round, after a first round that is not
// kept (several renders each, so that Node's optimizing compiler has
// replaced its first quick code). Prints every render's time
// as library_bench --each does, for bench/compare_builds.py:
//   each NAME BLOCK ROUND NS_PER_FRAME
// Usage: node web_engine_bench.js ROUNDS SECONDS BLOCK... NAME=SCRIPT ...
"use strict";
const path = require("path");

const RATE = 44100;

function noise(n, seed) {
  const v = new Float32Array(n);
  for (let i = 0; i < n; ++i) {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    v[i] = Math.fround(((seed >>> 8) / 8388608 - 1) * 0.5);
  }
  return v;
}

// One render of the whole signal on a new instance; ns per frame.
function render(vesk, block, left, right) {
  if (!vesk._veskOpen(RATE, block, block, 0))
    throw new Error(vesk.UTF8ToString(vesk._veskRefusal()));
  const heap = vesk.HEAPF32, inL = vesk._veskBuffer(0) / 4, inR = vesk._veskBuffer(1) / 4;
  const total = Math.floor(left.length / block) * block;
  const started = performance.now();
  for (let at = 0; at < total; at += block) {
    heap.set(left.subarray(at, at + block), inL);
    heap.set(right.subarray(at, at + block), inR);
    vesk._veskRun(block);
  }
  return (performance.now() - started) * 1e6 / total;
}

async function main() {
  const [rounds, seconds, ...rest] = process.argv.slice(2);
  const firstNamed = rest.findIndex((arg) => arg.includes("="));
  const blocks = rest.slice(0, firstNamed).map(Number), named = rest.slice(firstNamed);
  if (!(Number(rounds) > 0) || !(Number(seconds) > 0) || firstNamed < 1 ||
      blocks.some((block) => !Number.isInteger(block) || block <= 0) || named.some((arg) => !arg.includes("="))) {
    console.error("usage: node web_engine_bench.js ROUNDS SECONDS BLOCK... NAME=SCRIPT ...");
    process.exit(2);
  }
  const subjects = [];
  for (const arg of named) {
    const equals = arg.indexOf("=");
    // Each script is its own module, with its own memory and engine.
    const VeskWeb = require(path.resolve(arg.slice(equals + 1)));
    subjects.push({name: arg.slice(0, equals), vesk: await VeskWeb()});
  }
  const samples = Math.floor(RATE * Number(seconds));
  const left = noise(samples, 1), right = noise(samples, 2);
  for (const subject of subjects)
    for (const block of blocks)
      for (let warm = 0; warm < 5; ++warm)
        render(subject.vesk, block, left, right);
  const lines = [];
  for (let round = 0; round < Number(rounds); ++round)
    for (const block of blocks)
      for (const subject of subjects)
        lines.push(`each ${subject.name} ${block} ${round} ${render(subject.vesk, block, left, right).toFixed(4)}`);
  console.log(lines.join("\n"));
}

main().catch((error) => {
  console.error(`web_engine_bench: ${error.message}`);
  process.exit(1);
});
