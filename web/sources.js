// The page's sources: the built-in material, and a user's file read as
// vesk-audition reads a WAV file, or by the browser's decoder at the
// file's own rate where the page can tell it.
"use strict";

var VeskSources = (function () {
  // Built-in material at `rate`.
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

  // The rate a compressed file declares, where the page can read it, so
  // that the browser decodes it without resampling; null when unknown.
  function declaredRate(bytes) {
    var view = new DataView(bytes);
    if (bytes.byteLength >= 42 && view.getUint32(0) === 0x664C6143) // "fLaC", then STREAMINFO
      return view.getUint32(18) >>> 12;
    if (bytes.byteLength >= 44 && view.getUint32(0) === 0x4F676753 && view.getUint32(29) === 0x766F7262) // Ogg Vorbis
      return view.getUint32(40, true);
    return null;
  }

  // Reads `file`: resolves to {source, note} (the note empty, or what the
  // user should know of how it was read), or fails with the refusal in
  // words. `sentence` makes a sentence of the reader's words; a browser's
  // decoder works at `rate` where the file does not say its own.
  function open(file, rate, sentence) {
    return new Promise(function (resolve, reject) {
      var refuse = function (words) { reject(new Error(words)); };
      if (file.size === 0) {
        refuse("cannot read " + file.name + ": the file is empty.");
        return;
      }
      var reader = new FileReader();
      reader.onload = function () {
        try {
          resolve({source: VeskWav.read(reader.result), note: ""});
        } catch (error) {
          if (!(error instanceof VeskWav.NotWav)) {
            refuse(error.ofFile ? file.name + " " + error.message + "." : "cannot read " + file.name + ": " +
                   sentence(error.message));
            return;
          }
          decodeByBrowser(file, reader.result, rate, sentence).then(resolve, reject);
        }
      };
      reader.onerror = function () {
        refuse("cannot read " + file.name + ": this browser could not read its " + file.size + " bytes" +
               (reader.error ? " (" + reader.error.name + ")" : "") + ".");
      };
      reader.readAsArrayBuffer(file);
    });
  }

  // Not a WAV file: the browser's decoder, at the file's own rate where the
  // page can tell it.
  function decodeByBrowser(file, bytes, fallbackRate, sentence) {
    var rate = declaredRate(bytes), decoder;
    try {
      decoder = new OfflineAudioContext(2, 1, rate || fallbackRate);
    } catch (error) {
      return Promise.reject(new Error("cannot read " + file.name + ": this browser cannot decode at " + rate + " Hz."));
    }
    return decoder.decodeAudioData(bytes.slice(0)).then(function (buffer) {
      if (buffer.numberOfChannels > 2)
        throw new Error(file.name + " has " + buffer.numberOfChannels + " channels; mono and stereo only");
      var left = buffer.getChannelData(0);
      return {source: {left: left, right: buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : left,
                       mono: buffer.numberOfChannels === 1, rate: buffer.sampleRate},
              note: file.name + " was decoded by the browser" + (rate === null ? " at " + buffer.sampleRate +
                    " Hz (the page cannot tell its own rate, so it may have been resampled)" : "") +
                    "; vesk-audition reads it through its own library, whose samples may differ."};
    }).catch(function (error) {
      throw new Error(error.message && /channels/.test(error.message) ? sentence(error.message) :
                      "cannot read " + file.name + ": Format not recognised.");
    });
  }

  return {material: material, open: open};
})();
