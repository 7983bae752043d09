// Renders the impulse a settings fragment names through one of the web
// edition's scripts under Node, and prints the line the page prints:
//   node render_impulse.js VESK_WEB_SCRIPT RENDER_SCRIPT 'size=7&mode=gated'
"use strict";
const crypto = require("crypto");
const path = require("path");

const [script, renderScript, fragment] = process.argv.slice(2);
const VeskWeb = require(path.resolve(script));
const VeskRender = require(path.resolve(renderScript));

VeskWeb().then((vesk) => {
  const settings = VeskRender.parseFragment(fragment);
  const output = VeskRender.render(vesk, VeskRender.unitImpulse(), settings, null);
  const hash = crypto.createHash("sha256").update(VeskRender.interleaved(output)).digest("hex");
  console.log(`vesk-web: frames ${output.left.length} sha256 ${hash}`);
});
