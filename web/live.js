// The page's side of the live instance: the audio thread's script made
// into one module the browser loads from a data URL (the page is one file,
// with nothing to fetch), and a node of it made in an audio context with
// a source and its first messages sent.
"use strict";

var VeskLive = (function () {
  function base64(text) {
    var bytes = new TextEncoder().encode(text), binary = "";
    for (var i = 0; i < bytes.length; i += 0x8000)
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  }

  // The worklet's module from the scripts it needs, in order: the engine,
  // the WAV words, the render's settings and the processor.
  function moduleAddress(scripts) {
    return "data:text/javascript;base64," + base64(scripts.join("\n"));
  }

  // The source's samples to the audio thread as copies whose buffers move
  // there: the page keeps its own for renders.
  function sendSource(node, from) {
    var left = from.left.slice(), right = from.mono ? new Float32Array(0) : from.right.slice();
    node.port.postMessage({type: "source", left: left.buffer, right: right.buffer, mono: from.mono},
                          [left.buffer, right.buffer]);
  }

  // An audio thread that has not opened its instance this long after its
  // node was made never will.
  var READY_WAIT_MS = 5000;

  // A node of the live instance in `audio`, sent `from` (a source) and then
  // `messages`; every message it sends goes to `heard(node, message)`
  // ("ready" each time its instance opens). Resolves once its instance is
  // first open; rejects with the audio thread's words if it says an error
  // first, or if it says nothing in time.
  function make(audio, address, from, messages, heard) {
    return audio.audioWorklet.addModule(address).then(function () {
      var node = new AudioWorkletNode(audio, "vesk-reverb", {outputChannelCount: [2]});
      var ready = new Promise(function (resolve, reject) {
        var timer = setTimeout(function () {
          reject(new Error("the audio thread did not start the instance within " + READY_WAIT_MS / 1000 + " s"));
        }, READY_WAIT_MS);
        node.port.onmessage = function (event) {
          heard(node, event.data);
          if (event.data.type === "ready") {
            clearTimeout(timer);
            resolve(node);
          } else if (event.data.type === "error") {
            clearTimeout(timer);
            reject(new Error(event.data.text));
          }
        };
      });
      sendSource(node, from);
      messages.forEach(function (message) { node.port.postMessage(message); });
      return ready;
    });
  }

  return {moduleAddress: moduleAddress, sendSource: sendSource, make: make};
})();
