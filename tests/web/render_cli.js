// Renders through one of the web edition's scripts under Node what the page
// renders, and prints the line the page prints: the impulse a settings
// fragment names, or a WAV file with those settings, hashed over the data
// chunk of the download at the fragment's bits. A part of the fragment or a
// file the page would refuse prints "vesk-web: refused REASON".
//   node render_cli.js VESK_WEB_SCRIPT WEB_SOURCE_DIR 'size=7&bits=16' [FILE.wav]
"use strict";
const crypto = require("crypto");
const fs = require("fs");
const path = require("path");

const [script, webSources, fragment, wavPath] = process.argv.slice(2);
const VeskWeb = require(path.resolve(script));
const VeskRender = require(path.join(path.resolve(webSources), "render.js"));
const VeskWav = require(path.join(path.resolve(webSources), "wav.js"));
const digest = (bytes) => Promise.resolve(crypto.createHash("sha256").update(bytes).digest());

VeskWeb().then((vesk) => {
  const pins = VeskRender.pinsOf(vesk);
  const parsed = VeskRender.parseFragment(fragment, pins, vesk);
  const refused = parsed.problems.filter((problem) => !problem.unknown);
  if (refused.length > 0)
    throw new VeskRender.Refusal(refused.map((problem) => problem.text).join("; "));
  const settings = parsed.settings;
  let input = VeskRender.unitImpulse();
  if (wavPath !== undefined) {
    const bytes = fs.readFileSync(wavPath);
    input = VeskWav.read(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
  }
  const output = VeskRender.render(vesk, pins, input, settings, false);
  return VeskRender.hashLine(output.left.length, VeskWav.write(output, input.rate || settings.rate, settings.bits),
                             digest);
}).then((line) => console.log(line), (error) => console.log("vesk-web: refused " + error.message));
