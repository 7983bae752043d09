// Renders through one of the web edition's scripts under Node what the page
// renders, and prints the line the page prints: the impulse a settings
// fragment names, or a WAV file with those settings.
//   node render_cli.js VESK_WEB_SCRIPT WEB_SOURCE_DIR 'size=7&mode=gated' [FILE.wav]
"use strict";
const crypto = require("crypto");
const fs = require("fs");
const path = require("path");

const [script, webSources, fragment, wavPath] = process.argv.slice(2);
const VeskWeb = require(path.resolve(script));
const VeskRender = require(path.join(path.resolve(webSources), "render.js"));
const VeskWav = require(path.join(path.resolve(webSources), "wav.js"));

VeskWeb().then((vesk) => {
  const settings = VeskRender.parseFragment(fragment);
  let input = VeskRender.unitImpulse();
  if (wavPath !== undefined) {
    const bytes = fs.readFileSync(wavPath);
    input = VeskWav.read(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
    settings.rate = input.rate;
  }
  const output = VeskRender.render(vesk, input, settings, null);
  const hash = crypto.createHash("sha256").update(VeskRender.interleaved(output)).digest("hex");
  console.log(`vesk-web: frames ${output.left.length} sha256 ${hash}`);
});
