// The page: Vesk-Reverb in the browser. It chooses the engine script this
// browser runs, builds the interface, keeps the settings and their address,
// and ties the other jobs together, each a script of its own put before
// it: sources.js (built-in material and files), presets.js (the factory
// presets), history.js (undo, redo, A/B), user_presets.js, live.js (the
// live instance's node), transport.js (Play, Stop, Loop), meters.js,
// plot.js (the decay's picture and the ear's words) and cost.js. It redraws
// the impulse response as the controls move and renders offline to a WAV
// file as vesk-audition does. Everything it needs is inside the page: it
// works from file:// with no network.
"use strict";

(function () {
  var R = VeskRender;
  // A module that uses a SIMD instruction: a browser that validates it runs
  // the SIMD engines.
  var SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8,
                                   0, 65, 0, 253, 15, 253, 98, 11]);
  var simd = typeof WebAssembly === "object" && WebAssembly.validate(SIMD_PROBE);
  var engineText = document.getElementById(simd ? "engine-simd" : "engine-plain").textContent;
  var VeskWeb = new Function(engineText + "\nreturn VeskWeb;")();
  var PRESETS = JSON.parse(document.getElementById("presets-data").textContent);

  var $ = function (id) { return document.getElementById(id); };
  var vesk = null, pins = null, settings = null, source = null, sourceName = "", fileSource = null;
  var gateHeld = false, rendered = null, transport = null, meters = null, memory = null;
  // The live instance's last word of its life, null before it has said one.
  var lastLife = null;
  var sliders = {}, ears = {};
  // For the page's tests: the live path against the render, and how often
  // an audio thread made its instance.
  var page = {renderLive: renderLive, renderOffline: renderOffline, opened: 0,
              transport: function () { return transport; }, meters: function () { return meters; }};

  // Messages by kind: "info", "ok", "warn" or "error"; `keep` adds to those
  // shown instead of replacing them.
  function say(text, kind, keep) {
    if (!keep)
      $("message").textContent = "";
    if (text === "")
      return;
    var line = document.createElement("p");
    line.className = kind || "info";
    line.textContent = text;
    $("message").append(line);
  }

  function sentence(text) {
    return text.charAt(0).toUpperCase() + text.slice(1) + (/[.!?]$/.test(text) ? "" : ".");
  }

  function writeAddress() {
    var fragment = R.formatFragment(settings, pins, vesk);
    history.replaceState(null, "", fragment === "" ? location.pathname : "#" + fragment);
  }

  // The live Gate is the Hold Gate button's: closed at rest, at its level
  // while held. The schedule is the renders'.
  function liveGate() {
    return gateHeld ? settings.held : 0;
  }

  // The settings as live play runs them: its blocks, its rate, its Gate.
  function liveSettings() {
    var gate = liveGate();
    return Object.assign({}, settings, {block: pins.host.shortBlock, call: 0, rate: source.rate, gate: gate});
  }

  function settingsMessage() {
    return {type: "settings", settings: Object.assign({}, settings, {gateVolts: liveGate()})};
  }

  function changed() {
    writeAddress();
    if (transport.node !== null)
      transport.node.port.postMessage(settingsMessage());
    scheduleImpulse();
    markPreset();
  }

  // What the user sees of the settings, set from them.
  function showSettings() {
    pins.controls.forEach(function (pin) {
      sliders[pin.symbol].value = settings[pin.option];
      showVolts(pin);
    });
    $("mode").value = settings.mode;
    $("sleep").checked = settings.sleep;
    $("block").value = settings.block;
    $("gate-schedule").value = settings.gate;
    $("gate-volts").value = settings.held;
    showHeld();
    $("bits").value = settings.bits;
  }

  // The volts the module takes, and what was asked where it holds a value
  // to its pin's range.
  function showVolts(pin) {
    var asked = settings[pin.option], held = R.heldVolts(vesk, pin, asked);
    sliders[pin.symbol].nextSibling.textContent = Number(held.toFixed(2)) + " V" +
        (held !== asked ? " (" + asked + " asked)" : "");
    sliders[pin.symbol].setAttribute("aria-valuetext", sliders[pin.symbol].nextSibling.textContent);
  }

  // One slider per control, spanning its pin's range from the module, with
  // its volts and what they mean to the ear beside it.
  function buildControls() {
    $("controls").textContent = "";
    pins.controls.forEach(function (pin) {
      var row = document.createElement("div");
      row.className = "control";
      var label = document.createElement("label");
      label.textContent = pin.name;
      label.htmlFor = "control-" + pin.symbol;
      var slider = document.createElement("input");
      slider.type = "range";
      slider.id = "control-" + pin.symbol;
      slider.min = R.shown(pin.low);
      slider.max = R.shown(pin.high);
      slider.step = 0.01;
      slider.title = pin.comment;
      var volts = document.createElement("output");
      volts.className = "volts";
      volts.htmlFor = slider.id;
      var ear = document.createElement("div");
      ear.className = "ear";
      ear.id = "ear-" + pin.symbol;
      slider.setAttribute("aria-describedby", ear.id);
      var box = document.createElement("div");
      box.className = "row";
      box.style.margin = "0";
      box.append(slider, volts);
      slider.style.flex = "1";
      row.append(label, box, ear);
      // Arrows move a tenth of a volt, Page Up and Down a volt; the mouse
      // and Shift with an arrow reach the hundredths.
      slider.addEventListener("keydown", function (event) {
        var steps = {ArrowRight: 0.1, ArrowUp: 0.1, ArrowLeft: -0.1, ArrowDown: -0.1, PageUp: 1, PageDown: -1};
        if (!Object.prototype.hasOwnProperty.call(steps, event.key))
          return;
        event.preventDefault();
        var step = event.shiftKey && event.key.indexOf("Arrow") === 0 ? steps[event.key] / 10 : steps[event.key];
        slider.value = Math.min(Math.max(Number(slider.value) + step, pin.low), pin.high);
        slider.dispatchEvent(new Event("input"));
        slider.dispatchEvent(new Event("change"));
      });
      // A gesture's end is one step to undo.
      slider.addEventListener("change", commit);
      slider.addEventListener("input", function () {
        // Steps of a hundredth of a volt, as the address writes them.
        settings[pin.option] = Math.round(Number(slider.value) * 100) / 100;
        showVolts(pin);
        changed();
      });
      sliders[pin.symbol] = slider;
      ears[pin.symbol] = ear;
      $("controls").append(row);
    });
    pins.mode.items.forEach(function (label, index) {
      var option = document.createElement("option");
      option.value = index;
      option.textContent = label;
      $("mode").append(option);
    });
    $("mode").addEventListener("change", function () {
      settings.mode = Number($("mode").value);
      changed();
      commit();
    });
    $("sleep").addEventListener("change", function () {
      settings.sleep = $("sleep").checked;
      changed();
      commit();
    });
    $("block").addEventListener("change", function () {
      var parsed = R.parseFragment("block=" + encodeURIComponent($("block").value), pins, vesk);
      if (parsed.problems.length > 0) {
        say(sentence(parsed.problems[0].text) + " The block stays " + settings.block + ".", "error");
        $("block").value = settings.block;
        return;
      }
      settings.block = parsed.settings.block;
      if (settings.call > settings.block)
        settings.call = 0;
      say("");
      changed();
      commit();
    });
    $("gate-schedule").addEventListener("change", function () {
      var typed = $("gate-schedule").value.trim();
      // An empty field is no schedule; an address names none by leaving
      // the key out.
      var parsed = typed === "" ? {settings: {gate: ""}, problems: []} :
          R.parseFragment("gate=" + encodeURIComponent(typed), pins, vesk);
      if (parsed.problems.length > 0) {
        // Back to the schedule the renders use, as a refused block is.
        say("The Gate schedule was not used: " + parsed.problems[0].text + ". It stays '" + settings.gate + "'.",
            "error");
        $("gate-schedule").value = settings.gate;
        return;
      }
      settings.gate = parsed.settings.gate;
      say("");
      changed();
      commit();
    });
    buildGate();
    buildPresets();
  }

  // Undo and redo, a reset, A/B and the user's own presets: each puts
  // whole settings in place, as the address would.
  function commit() {
    memory.commit(settings);
    showHistory();
  }

  function showHistory() {
    $("undo").disabled = memory.done.length === 0;
    $("redo").disabled = memory.undone.length === 0;
    $("ab-side").textContent = memory.side;
    $("ab").setAttribute("aria-pressed", memory.side === "B" ? "true" : "false");
  }

  function restore(restored) {
    if (restored === null)
      return;
    settings = restored;
    showSettings();
    changed();
    showHistory();
  }

  function buildHistory() {
    $("undo").addEventListener("click", function () { restore(memory.undo()); });
    $("redo").addEventListener("click", function () { restore(memory.redo()); });
    $("reset").addEventListener("click", function () {
      restore(Object.assign(R.defaults(pins), {bits: settings.bits}));
      commit();
    });
    $("ab").addEventListener("click", function () { restore(memory.swap(settings)); });
    document.addEventListener("keydown", function (event) {
      var typing = event.target.type === "text" || event.target.type === "number";
      if (!(event.ctrlKey || event.metaKey) || typing || event.key.toLowerCase() !== "z" && event.key !== "y")
        return;
      event.preventDefault();
      restore(event.key === "y" || event.shiftKey ? memory.redo() : memory.undo());
    });
    $("save-preset").addEventListener("click", function () {
      var name = $("preset-name").value.trim();
      if (name === "") {
        say("Name the preset first.", "warn");
        return;
      }
      var failed = VeskUserPresets.save(name, R.formatFragment(settings, pins, vesk));
      say(failed === "" ? "Saved '" + name + "' in this browser." : "'" + name + "' was not saved: " + failed + ".",
          failed === "" ? "ok" : "error");
      showUserPresets();
    });
    showUserPresets();
    showHistory();
  }

  // The user's presets as buttons, each with its own to delete it.
  function showUserPresets() {
    var shelf = $("user-presets");
    shelf.textContent = "";
    VeskUserPresets.list().forEach(function (preset) {
      var load = document.createElement("button");
      load.textContent = preset.name;
      load.addEventListener("click", function () {
        var parsed = R.parseFragment(preset.fragment, pins, vesk);
        restore(Object.assign(parsed.settings, {bits: settings.bits}));
        commit();
        say(parsed.problems.length > 0 ? "'" + preset.name + "' holds what this page refuses: " +
            parsed.problems.map(function (p) { return p.text; }).join("; ") + "." : "", "warn");
      });
      var remove = document.createElement("button");
      remove.className = "quiet";
      remove.textContent = "\u00d7";
      remove.setAttribute("aria-label", "Delete " + preset.name);
      remove.addEventListener("click", function () {
        var failed = VeskUserPresets.remove(preset.name);
        if (failed !== "")
          say("'" + preset.name + "' was not deleted: " + failed + ".", "error");
        showUserPresets();
      });
      shelf.append(load, remove);
    });
  }

  // The Gate is held while the button is pressed, by pointer or by Space or
  // Enter on it.
  function buildGate() {
    var button = $("gate-button");
    var hold = function (held) {
      if (gateHeld === held)
        return;
      gateHeld = held;
      button.setAttribute("aria-pressed", held ? "true" : "false");
      changed();
    };
    button.addEventListener("pointerdown", function (event) {
      button.setPointerCapture(event.pointerId);
      hold(true);
    });
    button.addEventListener("pointerup", function () { hold(false); });
    button.addEventListener("pointercancel", function () { hold(false); });
    button.addEventListener("keydown", function (event) {
      if (event.key === " " || event.key === "Enter") {
        event.preventDefault();
        hold(true);
      }
    });
    button.addEventListener("keyup", function (event) {
      if (event.key === " " || event.key === "Enter")
        hold(false);
    });
    button.addEventListener("blur", function () { hold(false); });
    // A click from the keyboard would toggle nothing here: holding is all.
    button.addEventListener("click", function (event) { event.preventDefault(); });
    $("gate-volts").addEventListener("input", function () {
      settings.held = Number($("gate-volts").value);
      showHeld();
      if (gateHeld)
        changed();
      else
        writeAddress();
      markPreset();
    });
    $("gate-volts").addEventListener("change", commit);
  }

  function showHeld() {
    $("gate-shown").textContent = settings.held + " V";
    $("gate-volts").setAttribute("aria-valuetext", settings.held + " V");
  }

  function markPreset() {
    PRESETS.forEach(function (preset, index) {
      $("preset-" + index).setAttribute("aria-pressed", VeskPresets.matches(preset, settings, pins) ? "true" : "false");
    });
    $("preset-comment").textContent = VeskPresets.comment(PRESETS, settings, pins);
  }

  function buildPresets() {
    $("presets").textContent = "";
    PRESETS.forEach(function (preset, index) {
      var button = document.createElement("button");
      button.id = "preset-" + index;
      button.textContent = preset.label;
      button.title = preset.comment;
      button.setAttribute("aria-pressed", "false");
      button.addEventListener("click", function () {
        VeskPresets.apply(preset, settings, pins);
        showSettings();
        say("");
        changed();
        commit();
      });
      $("presets").append(button);
    });
  }

  function setSource(newSource, name, fromFile) {
    source = newSource;
    sourceName = name;
    rendered = null;
    $("download").hidden = true;
    var select = $("material"), option = $("file-option");
    if (fromFile) {
      fileSource = {source: newSource, name: name};
      if (option === null) {
        option = document.createElement("option");
        option.id = "file-option";
        option.value = "file";
        select.append(option);
      }
      option.textContent = "File: " + name;
      select.value = "file";
    }
    var frames = source.left.length;
    $("source-name").textContent = "Source: " + name + ", " + frames + (frames === 1 ? " frame" : " frames") +
                                   " at " + source.rate + " Hz, " + (source.mono ? "mono" : "stereo");
    // A context runs at one rate: a source of another needs a new one, and
    // an instance in it, which goes on playing if the old one was.
    var node = transport.node;
    transport.setRate(source.rate);
    if (node !== null && transport.node === node)
      VeskLive.sendSource(node, source);
    else if (transport.node === null)
      lastLife = null;
    showLife();
    scheduleImpulse();
  }

  function openFile(file) {
    VeskSources.open(file, settings.rate, sentence).then(function (opened) {
      setSource(opened.source, file.name, true);
      say(opened.note, "info");
    }, function (error) { say(error.message, "error"); });
  }

  // A node of the live instance in `audio`, with `from` (a source), the
  // settings, Dry and Stop sent; resolves once its instance is open. What
  // it says of its life goes to the page and, from the transport's node,
  // to the transport.
  function makeNode(audio, from, playing, loop) {
    var scripts = [engineText, $("wav-script").textContent, $("render-script").textContent,
                   $("worklet-script").textContent];
    return VeskLive.make(audio, VeskLive.moduleAddress(scripts), from, [
      settingsMessage(), {type: "dry", dry: $("dry").checked}, {type: "play", playing: playing, loop: loop}
    ], function (node, message) {
      if (message.type === "ready") {
        ++page.opened;
      } else if (message.type === "life") {
        var words = vesk.UTF8ToString(vesk._veskLifeWords(message.life));
        if (node === transport.node) {
          lastLife = words;
          showLife();
          transport.life(quiet(words));
        }
      } else if (message.type === "ended") {
        if (node === transport.node)
          transport.ended();
      } else if (message.type === "error") {
        say(sentence(message.text), "error");
      }
    });
  }

  function quiet(words) {
    return words === "asleep" || words === "idle watching";
  }

  // The instance's life as the user meets it: stopped, an instance that
  // last said it runs is suspended with its context, not running.
  function showLife() {
    $("life").textContent = lastLife === null || transport.state === "stopped" && !quiet(lastLife) ?
        "not playing" : lastLife;
  }

  // The transport's hooks: its node made with the source, the settings
  // and Dry, stopped; its state shown, and the meters drawn only while
  // something may sound.
  function buildTransport() {
    meters = new VeskMeters(function (channel) {
      return {box: $("meter-" + channel).parentNode, fill: $("meter-" + channel), peak: $("peak-" + channel),
              clip: $("clip-" + channel), side: channel === 0 ? "Left" : "Right"};
    }, function (peak, now) { transport.heard(peak, now); });
    transport = new VeskTransport({
      make: function (context) { return makeNode(context, source, false, $("loop").checked); },
      connect: function (node, context) { meters.connect(node, context); },
      changed: function (state) {
        if (state === "stopped")
          meters.stop();
        else
          meters.start();
        $("play").setAttribute("aria-pressed", state === "playing" || state === "starting" ? "true" : "false");
        $("transport").textContent = TRANSPORT_WORDS[state];
        document.body.dataset.transport = state;
        showLife();
      },
      say: function (text) { say(text, "error"); }
    });
    transport.rate = settings.rate;
    transport.loop = $("loop").checked;
  }

  var TRANSPORT_WORDS = {stopped: "stopped", starting: "starting", playing: "playing",
                         ringing: "stopped, the tail ringing out"};

  function offer() {
    if (rendered === null)
      return;
    var bits = $("bits").value;
    var wav = VeskWav.write(rendered.output, rendered.rate, bits);
    var link = $("download");
    if (link.href)
      URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([wav.bytes], {type: "audio/wav"}));
    link.download = rendered.name;
    link.textContent = "Download " + rendered.name + " (" + VeskWav.DEPTHS[bits].name + ", " +
                       rendered.output.left.length + " frames)";
    link.hidden = false;
    return wav;
  }

  // Renders the source offline with the settings, as vesk-audition does.
  function renderSource() {
    if (source === null)
      return;
    var rendering = Object.assign({}, settings, {rate: source.rate});
    try {
      var output = R.render(vesk, pins, source, settings, false);
      var life = R.life(vesk);
      rendered = {output: output, rate: source.rate, name: sourceName.replace(/\.[^.]*$/, "") + "-vesk.wav"};
      offer();
      say("Rendered " + output.left.length + " frames (" + (output.left.length / source.rate).toFixed(2) +
          " s).", "ok");
      R.notes(vesk, pins, settings, source.rate).forEach(function (note) { say(sentence(note), "info", true); });
      say("Module life: " + (life.length === 0 ? "running throughout" : life.map(function (event) {
        return event.what + " at " + (event.frame / rendering.rate).toFixed(2) + " s";
      }).join(", ")) + ".", "info", true);
    } catch (error) {
      say(error instanceof R.Refusal ? "Rendering was refused: " + error.message + "." :
          "Rendering failed: " + error.message + ".", "error");
    }
  }

  var impulseScheduled = false;
  function scheduleImpulse() {
    if (impulseScheduled)
      return;
    impulseScheduled = true;
    requestAnimationFrame(function () {
      impulseScheduled = false;
      drawImpulse();
    });
  }

  // The impulse response as live play would give it now (its blocks, the
  // source's rate, the Gate as held or not): its decay in dB, with T20 and
  // T30. Frozen, the tail holds for as long as the Gate is held: there is
  // no decay to draw.
  function drawImpulse() {
    var output, live = liveSettings(), rate = live.rate;
    if (live.mode === pins.modes.freeze && liveGate() > 0) {
      $("decay").textContent = "Frozen: the tail holds, undecayed, for as long as the Gate is held.";
      $("ir").getContext("2d").clearRect(0, 0, $("ir").width, $("ir").height);
      showEar({});
      return;
    }
    try {
      // Its whole decay whatever the renders' tail: the automatic one.
      output = R.render(vesk, pins, R.unitImpulse(), Object.assign(live, {tail: null}), true);
    } catch (error) {
      if (!(error instanceof R.Refusal))
        throw error;
      $("decay").textContent = "No impulse response: " + error.message + ".";
      return;
    }
    var canvas = $("ir");
    var width = Math.max(200, canvas.clientWidth), height = Math.round(width * 0.42);
    var measured = R.decay(vesk, rate, width - VeskPlot.MARGIN);
    if (measured === null) {
      $("decay").textContent = "No decay: the impulse response is silent, or too long for this browser's memory.";
      showEar(VeskPlot.ear(output, null, rate));
      return;
    }
    VeskPlot.draw(canvas, measured.curve, output.left.length / rate, width, height);
    var t20 = measured.t20, t30 = measured.t30;
    $("decay").textContent = "T20 " + (t20 === null ? "n/a" : t20.toFixed(2) + " s") + ", T30 " +
                             (t30 === null ? "n/a" : t30.toFixed(2) + " s");
    showEar(VeskPlot.ear(output, t30, rate));
  }

  function showEar(words) {
    Object.keys(ears).forEach(function (symbol) { ears[symbol].textContent = words[symbol] || ""; });
  }

  // What the instance costs here, in the browser's own time.
  function measureCost() {
    return veskWebCost(VeskWeb, 3, 30, function () { return performance.now(); }).then(function (ns) {
      $("cost").textContent = ns.toFixed(1) + " ns per frame (" + (simd ? "SIMD" : "reference") + " engine, " +
                              (ns * 44100 / 1e7).toFixed(2) + " % of a core at 44.1 kHz)";
    });
  }

  // With render=impulse in the address: the impulse rendered as
  // vesk-audition --impulse renders it, the hash of the download's data
  // chunk printed and the download offered; or why not.
  function renderAddressImpulse() {
    var output;
    try {
      output = R.render(vesk, pins, R.unitImpulse(), settings, false);
    } catch (error) {
      if (!(error instanceof R.Refusal))
        throw error;
      say("Rendering was refused: " + error.message + ".", "error", true);
      console.log("vesk-web: refused " + error.message);
      return Promise.resolve();
    }
    rendered = {output: output, rate: settings.rate, name: "impulse-vesk.wav"};
    $("bits").value = settings.bits;
    var wav = offer();
    return R.hashLine(output.left.length, wav, function (bytes) { return crypto.subtle.digest("SHA-256", bytes); })
      .then(function (line) {
        $("result").textContent = line;
        console.log(line);
      });
  }

  // The live path against the render, for the page's tests: `frames` of an
  // OfflineAudioContext running the worklet once through the impulse with
  // the settings, as 32-bit words of both channels.
  function renderLive(frames) {
    var offline = new OfflineAudioContext(2, frames, settings.rate);
    return makeNode(offline, R.unitImpulse(), true, false).then(function (live) {
      live.connect(offline.destination);
      return offline.startRendering();
    }).then(function (buffer) {
      return [0, 1].map(function (channel) { return Array.from(VeskWav.words32(buffer.getChannelData(channel))); });
    });
  }

  // The render's words for the same, as live play runs it.
  function renderOffline(frames) {
    var output = R.render(vesk, pins, R.unitImpulse(), Object.assign(liveSettings(),
                          {rate: settings.rate, tail: (frames - 1) / settings.rate}), false);
    return [output.left, output.right].map(function (channel) { return Array.from(VeskWav.words32(channel)); });
  }

  function start() {
    pins = R.pinsOf(vesk);
    var parsed = R.parseFragment(location.hash, pins, vesk);
    settings = parsed.settings;
    memory = new VeskHistory(settings);
    say("");
    buildControls();
    buildHistory();
    showSettings();
    // With render=impulse, a refused value refuses the render: said once,
    // the same on the page, in its result line and on the console.
    var refused = parsed.problems.filter(function (problem) { return !problem.unknown; });
    var asked = /(^|[#&])render=/.test(location.hash);
    parsed.problems.forEach(function (problem) {
      if (!(asked && !problem.unknown))
        say("The address's " + problem.text + (problem.unknown ? ": it was left out" : ": the default was used") +
            ".", "warn", true);
    });
    // What was refused leaves the address: it says what is in use. With
    // render=impulse it stays as asked, the result line answering it.
    if (!asked && parsed.problems.length > 0)
      writeAddress();
    if (asked && refused.length > 0) {
      var words = refused.map(function (p) { return p.text; }).join("; ");
      say("Rendering was refused: " + words + ". The controls show the defaults instead.", "error", true);
      $("result").textContent = "vesk-web: refused " + words;
      console.log("vesk-web: refused " + words);
    }
    R.notes(vesk, pins, settings, settings.rate).forEach(function (note) { say(sentence(note), "info", true); });
    $("live-block").textContent = pins.host.shortBlock;
    $("engine").textContent = simd ? "SIMD (the SSE2 engine on WebAssembly SIMD)" :
                                     "reference (this browser has no WebAssembly SIMD)";
    buildTransport();
    setSource(VeskSources.material("chord", settings.rate), "Plucked chord", false);
    $("material").addEventListener("change", function () {
      if ($("material").value === "file")
        setSource(fileSource.source, fileSource.name, true);
      else
        setSource(VeskSources.material($("material").value, settings.rate), $("material").selectedOptions[0].textContent, false);
    });
    $("file").addEventListener("change", function () { if ($("file").files.length > 0) openFile($("file").files[0]); });
    document.addEventListener("dragover", function (event) {
      event.preventDefault();
      $("drop").classList.add("over");
    });
    document.addEventListener("dragleave", function () { $("drop").classList.remove("over"); });
    document.addEventListener("drop", function (event) {
      event.preventDefault();
      $("drop").classList.remove("over");
      if (event.dataTransfer.files.length > 0)
        openFile(event.dataTransfer.files[0]);
    });
    $("play").addEventListener("click", function () { transport.play(); });
    $("stop").addEventListener("click", function () { transport.stop(); });
    $("dry").addEventListener("change", function () {
      if (transport.node !== null) transport.node.port.postMessage({type: "dry", dry: $("dry").checked});
    });
    $("loop").addEventListener("change", function () { transport.setLoop($("loop").checked); });
    $("render").addEventListener("click", renderSource);
    $("bits").addEventListener("change", function () { settings.bits = $("bits").value; writeAddress(); offer(); });
    window.addEventListener("resize", scheduleImpulse);
    markPreset();
    drawImpulse();
    window.VeskPage = page;
    if (asked && refused.length > 0)
      return measureCost();
    return (settings.render === "impulse" ? renderAddressImpulse() : Promise.resolve()).then(measureCost);
  }

  VeskWeb().then(function (made) {
    vesk = made;
    return start();
  }).catch(function (error) {
    var words = error instanceof R.Refusal ? error.message : "the page failed: " + error.message;
    say(sentence(words), "error", true);
    console.log("vesk-web: refused " + words);
  }).then(function () {
    document.body.dataset.ready = "yes";
  });
})();
