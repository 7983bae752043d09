// The page: Vesk-Reverb in the browser. It chooses the engine script this
// browser runs, plays a source through a live instance on the audio thread
// with every control, shows the instance's life and its cost, renders
// offline to a WAV file, draws the impulse response, and keeps its settings
// in the address. Everything it needs is inside the page: it works from
// file:// with no network.
"use strict";

(function () {
  var R = VeskRender, PIN = R.PIN;
  var LIFE = ["running", "winding down", "idle watching", "asleep"];
  // A module that uses a SIMD instruction: a browser that validates it runs
  // the SIMD engines.
  var SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8,
                                   0, 65, 0, 253, 15, 253, 98, 11]);
  var simd = typeof WebAssembly === "object" && WebAssembly.validate(SIMD_PROBE);
  var engineText = document.getElementById(simd ? "engine-simd" : "engine-plain").textContent;
  var VeskWeb = new Function(engineText + "\nreturn VeskWeb;")();

  var $ = function (id) { return document.getElementById(id); };
  var settings = R.defaults(), source = null, sourceName = "", context = null, node = null, gateHeld = false;

  function say(text) { $("message").textContent = text; }

  // The settings from the address; on a value it cannot use, the defaults
  // and a word why.
  function readAddress() {
    try {
      settings = R.parseFragment(location.hash);
    } catch (error) {
      settings = R.defaults();
      say("The address's settings were not used: " + error.message + ".");
    }
  }

  function writeAddress() {
    var fragment = R.formatFragment(settings);
    history.replaceState(null, "", fragment === "" ? location.pathname : "#" + fragment);
  }

  // What the live instance gets: the settings, and the Gate's volts now (the
  // button's while it is held; the schedule is for renders).
  function liveSettings() {
    var gate = gateHeld ? Number($("gate-volts").value) : 0;
    return Object.assign({}, settings, {gateVolts: gate});
  }

  function sendSettings() {
    writeAddress();
    if (node !== null)
      node.port.postMessage({type: "settings", settings: liveSettings()});
  }

  // One slider per control, its range and default from the module's pins.
  function buildControls(vesk) {
    [["size", PIN.size], ["width", PIN.width], ["damp", PIN.damp], ["mix", PIN.mix]].forEach(function (entry) {
      var key = entry[0], pin = entry[1];
      var row = document.createElement("label");
      var name = vesk.UTF8ToString(vesk._veskPinName(pin));
      var low = vesk._veskPinLow(pin), high = vesk._veskPinHigh(pin);
      // The module holds values to its range; Mix at -5 V and below bypasses.
      var slider = document.createElement("input");
      slider.type = "range";
      slider.min = key === "mix" ? -5 : Math.floor(low);
      slider.max = Math.ceil(high);
      slider.step = 0.01;
      slider.value = settings[key];
      slider.id = "control-" + key;
      var shown = document.createElement("output");
      shown.textContent = settings[key] + " V";
      slider.addEventListener("input", function () {
        settings[key] = Number(slider.value);
        shown.textContent = slider.value + " V";
        sendSettings();
      });
      row.append(name + " ", slider, " ", shown);
      $("controls").append(row);
    });
    var modes = vesk.UTF8ToString(vesk._veskPinList(PIN.mode)).split(",");
    modes.forEach(function (label, index) {
      var option = document.createElement("option");
      option.value = index;
      option.textContent = label;
      $("mode").append(option);
    });
    $("mode").value = settings.mode;
    $("mode").addEventListener("change", function () { settings.mode = Number($("mode").value); sendSettings(); });
    $("sleep").checked = settings.sleep;
    $("sleep").addEventListener("change", function () { settings.sleep = $("sleep").checked; sendSettings(); });
    $("block").value = settings.block;
    $("block").addEventListener("change", function () {
      var value = Math.floor(Number($("block").value));
      if (value >= 1) {
        settings.block = value;
        writeAddress();
      } else {
        $("block").value = settings.block;
      }
    });
    $("gate-schedule").value = settings.gate.map(function (p) { return p.seconds + ":" + p.volts; }).join(",");
    $("gate-schedule").addEventListener("change", function () {
      try {
        settings.gate = $("gate-schedule").value.trim() === "" ? [] : R.parseGate($("gate-schedule").value);
        say("");
        sendSettings();
      } catch (error) {
        say("The Gate schedule was not used: " + error.message + ".");
      }
    });
    var hold = function (held) { return function () { gateHeld = held; sendSettings(); }; };
    $("gate-button").addEventListener("pointerdown", hold(true));
    $("gate-button").addEventListener("pointerup", hold(false));
    $("gate-button").addEventListener("pointerleave", hold(false));
    $("gate-volts").addEventListener("input", function () { if (gateHeld) sendSettings(); });
  }

  // Built-in material at the settings' rate.
  function material(kind, rate) {
    var frames = Math.round(rate * 3), left = new Float32Array(frames), right = new Float32Array(frames);
    if (kind === "impulse") {
      left[0] = right[0] = 1;
    } else if (kind === "clicks") {
      for (var at = 0; at < frames; at += Math.round(rate / 2))
        left[at] = right[at] = 0.8;
    } else {
      [196.0, 246.9, 293.7, 392.0].forEach(function (frequency, note) {
        var start = Math.round(note * 0.06 * rate), period = rate / frequency;
        for (var i = 0; start + i < frames; ++i) {
          var t = i / rate;
          var value = 0.18 * Math.exp(-3 * t) * (2 * ((i / period) % 1) - 1) * Math.exp(-t * frequency / 400);
          left[start + i] += value * (1 - note * 0.1);
          right[start + i] += value * (0.7 + note * 0.1);
        }
      });
    }
    return {left: left, right: right, mono: false, rate: rate};
  }

  function setSource(newSource, name) {
    source = newSource;
    sourceName = name;
    $("source-name").textContent = name + " (" + source.left.length + " frames at " + source.rate + " Hz, " +
                                   (source.mono ? "mono" : "stereo") + ")";
    // A context runs at one rate: a source of another needs a new one.
    if (context !== null && context.sampleRate !== source.rate) {
      context.close();
      context = null;
      node = null;
    }
    if (node !== null)
      node.port.postMessage({type: "source", source: {left: source.left, right: source.right, mono: source.mono}});
  }

  function openFile(file) {
    if (file.size === 0) {
      say(file.name + " is empty.");
      return;
    }
    var reader = new FileReader();
    reader.onload = function () {
      try {
        var wav = VeskWav.read(reader.result);
        setSource(wav, file.name);
        say("");
      } catch (error) {
        if (!(error instanceof VeskWav.NotWav)) {
          say(file.name + ": " + error.message + ".");
          return;
        }
        // Not a WAV file: the browser's decoder, at the rate of this page's context.
        var decoder = new OfflineAudioContext(2, 1, settings.rate);
        decoder.decodeAudioData(reader.result.slice(0)).then(function (buffer) {
          if (buffer.numberOfChannels > 2)
            throw new Error("it has " + buffer.numberOfChannels + " channels; the module takes one or two");
          if (buffer.length === 0)
            throw new Error("it holds no samples");
          var left = buffer.getChannelData(0);
          setSource({left: left, right: buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : left,
                     mono: buffer.numberOfChannels === 1, rate: buffer.sampleRate}, file.name);
          say(file.name + " was decoded by the browser and resampled to " + buffer.sampleRate + " Hz.");
        }).catch(function (decodeError) {
          say(file.name + " could not be used: " + (decodeError.message || "it is not audio this browser decodes") + ".");
        });
      }
    };
    reader.onerror = function () { say(file.name + " could not be read."); };
    reader.readAsArrayBuffer(file);
  }

  function play() {
    if (source === null)
      return;
    var started;
    try {
      if (context === null || context.sampleRate !== source.rate)
        context = new AudioContext({sampleRate: source.rate});
      started = Promise.resolve();
    } catch (error) {
      say("This browser cannot play at " + source.rate + " Hz: " + error.message + ".");
      return;
    }
    started.then(function () {
      if (node !== null)
        return null;
      var code = engineText + "\n" + document.getElementById("render-script").textContent + "\n" +
                 document.getElementById("worklet-script").textContent;
      return context.audioWorklet.addModule("data:text/javascript;base64," + base64(code)).then(function () {
        node = new AudioWorkletNode(context, "vesk-reverb", {outputChannelCount: [2]});
        node.port.onmessage = function (event) {
          if (event.data.type === "life")
            $("life").textContent = LIFE[event.data.life];
          else if (event.data.type === "error")
            say(event.data.text);
        };
        node.connect(context.destination);
        node.port.postMessage({type: "source", source: {left: source.left, right: source.right, mono: source.mono}});
        node.port.postMessage({type: "settings", settings: liveSettings()});
        node.port.postMessage({type: "dry", dry: $("dry").checked});
      });
    }).then(function () {
      node.port.postMessage({type: "play", playing: true});
      return context.resume();
    }).catch(function (error) { say("Playing failed: " + error.message + "."); });
  }

  function stop() {
    if (node !== null)
      node.port.postMessage({type: "play", playing: false});
  }

  function base64(text) {
    var bytes = new TextEncoder().encode(text), binary = "";
    for (var i = 0; i < bytes.length; i += 0x8000)
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  }

  function renderSettings(rate) {
    return Object.assign({}, settings, {rate: rate});
  }

  function offer(output, rate, name) {
    var bits = $("bits").value;
    var blob = new Blob([VeskWav.write(output, rate, bits)], {type: "audio/wav"});
    var link = $("download");
    if (link.href)
      URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.textContent = "Download " + name + " (" + (bits === "16" ? "16-bit" : "32-bit float") + ")";
    link.hidden = false;
  }

  // Renders the source offline with the settings, as vesk-audition does.
  function renderSource() {
    if (source === null)
      return;
    VeskWeb().then(function (vesk) {
      var output = R.render(vesk, source, renderSettings(source.rate), null);
      offer(output, source.rate, sourceName.replace(/\.[^.]*$/, "") + "-vesk.wav");
      say("Rendered " + output.left.length + " frames.");
    }).catch(function (error) { say("Rendering failed: " + error.message + "."); });
  }

  // The impulse response for the settings: its decay in dB, with T20 and T30.
  function drawImpulse(vesk) {
    var output = R.render(vesk, R.unitImpulse(), settings, null);
    var curve = VeskDecay.schroeder(output);
    var canvas = $("ir"), g = canvas.getContext("2d");
    g.fillStyle = "#fff";
    g.fillRect(0, 0, canvas.width, canvas.height);
    g.strokeStyle = "#ccc";
    g.fillStyle = "#555";
    g.font = "11px sans-serif";
    for (var db = 0; db >= -80; db -= 20) {
      var y = canvas.height * -db / 80;
      g.beginPath();
      g.moveTo(0, y);
      g.lineTo(canvas.width, y);
      g.stroke();
      g.fillText(db + " dB", 4, Math.max(y - 2, 10));
    }
    g.strokeStyle = "#1f5fa8";
    g.beginPath();
    for (var i = 0; i < curve.length; i += Math.max(1, Math.floor(curve.length / canvas.width))) {
      var x = canvas.width * i / curve.length, level = Math.max(curve[i], -80);
      if (i === 0) g.moveTo(x, canvas.height * -level / 80); else g.lineTo(x, canvas.height * -level / 80);
    }
    g.stroke();
    var seconds = output.left.length / settings.rate;
    g.fillText(seconds.toFixed(2) + " s", canvas.width - 40, canvas.height - 4);
    var t20 = VeskDecay.decayTime(curve, settings.rate, 20), t30 = VeskDecay.decayTime(curve, settings.rate, 30);
    $("decay").textContent = "T20 " + (t20 === null ? "n/a" : t20.toFixed(2) + " s") + ", T30 " +
                             (t30 === null ? "n/a" : t30.toFixed(2) + " s");
  }

  // ns per frame of the instance's calls of 128 frames on noise, here: the
  // module and its host side alone, without the page's copying.
  function measureCost(vesk) {
    var calls = Math.round(44100 / 128);
    if (!vesk._veskOpen(44100, 128, 128, 0))
      return;
    R.applySettings(vesk, R.defaults());
    var heap = vesk.HEAPF32, left = vesk._veskBuffer(PIN.leftIn) / 4, right = vesk._veskBuffer(PIN.rightIn) / 4;
    var seed = 1;
    for (var i = 0; i < 128; ++i) {
      seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
      heap[left + i] = heap[right + i] = (seed >>> 8) / 16777216 - 0.5;
    }
    // The best of a few rounds: the browser compiles hot code better once
    // it has run for a while.
    var ns = Infinity;
    for (var round = 0; round < 4; ++round) {
      var started = performance.now();
      for (var call = 0; call < calls; ++call)
        vesk._veskRun(128);
      ns = Math.min(ns, (performance.now() - started) * 1e6 / (calls * 128));
    }
    $("cost").textContent = ns.toFixed(1) + " ns per frame (" + (simd ? "SIMD" : "reference") + " engine, " +
                            (ns * 44100 / 1e7).toFixed(2) + " % of a core at 44.1 kHz)";
  }

  // With render=impulse in the address: the impulse rendered as
  // vesk-audition --impulse renders it, its hash printed and offered.
  function renderAddressImpulse(vesk) {
    var output = R.render(vesk, R.unitImpulse(), settings, null);
    return crypto.subtle.digest("SHA-256", R.interleaved(output)).then(function (digest) {
      var hex = Array.from(new Uint8Array(digest)).map(function (b) { return b.toString(16).padStart(2, "0"); }).join("");
      var line = "vesk-web: frames " + output.left.length + " sha256 " + hex;
      $("result").textContent = line;
      console.log(line);
      offer(output, settings.rate, "impulse-vesk.wav");
    });
  }

  readAddress();
  VeskWeb().then(function (vesk) {
    buildControls(vesk);
    $("engine").textContent = simd ? "SIMD (the SSE2 engine on WebAssembly SIMD)" :
                                     "reference (this browser has no WebAssembly SIMD)";
    setSource(material("chord", settings.rate), "plucked chord");
    $("material").addEventListener("change", function () {
      setSource(material($("material").value, settings.rate), $("material").selectedOptions[0].textContent);
    });
    $("file").addEventListener("change", function () { if ($("file").files.length > 0) openFile($("file").files[0]); });
    document.addEventListener("dragover", function (event) { event.preventDefault(); });
    document.addEventListener("drop", function (event) {
      event.preventDefault();
      if (event.dataTransfer.files.length > 0)
        openFile(event.dataTransfer.files[0]);
    });
    $("play").addEventListener("click", play);
    $("stop").addEventListener("click", stop);
    $("dry").addEventListener("change", function () {
      if (node !== null) node.port.postMessage({type: "dry", dry: $("dry").checked});
    });
    $("render").addEventListener("click", renderSource);
    $("draw").addEventListener("click", function () { drawImpulse(vesk); });
    drawImpulse(vesk);
    measureCost(vesk);
    if (settings.render === "impulse")
      return renderAddressImpulse(vesk);
    return null;
  }).then(function () {
    document.body.dataset.ready = "yes";
  }).catch(function (error) {
    say("The page failed: " + error.message + ".");
    console.log("vesk-web: failed: " + error.message);
  });
})();
