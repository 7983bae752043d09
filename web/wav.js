// WAV files read and written by the page itself, so that a file's samples
// reach the module as vesk-audition's reader gives them: 32-bit float as it
// is, 16- and 24-bit integers scaled by 2^-15 and 2^-23.
"use strict";

var VeskWav = (function () {
  function NotWav(message) {
    this.message = message;
  }

  var FORMAT_PCM = 1, FORMAT_FLOAT = 3, FORMAT_EXTENSIBLE = 0xFFFE;

  // {left, right, mono, rate} from a WAV file's bytes; throws NotWav when
  // the bytes are not a WAV file, Error when it is one the page cannot use.
  function read(bytes) {
    var view = new DataView(bytes);
    var tag = function (at) { return String.fromCharCode(view.getUint8(at), view.getUint8(at + 1),
                                                         view.getUint8(at + 2), view.getUint8(at + 3)); };
    if (bytes.byteLength < 12 || tag(0) !== "RIFF" || tag(8) !== "WAVE")
      throw new NotWav("not a WAV file");
    var format = null, at = 12;
    while (at + 8 <= bytes.byteLength) {
      var id = tag(at), size = view.getUint32(at + 4, true), body = at + 8;
      if (id === "fmt " && size >= 16) {
        format = {tag: view.getUint16(body, true), channels: view.getUint16(body + 2, true),
                  rate: view.getUint32(body + 4, true), bits: view.getUint16(body + 14, true)};
        if (format.tag === FORMAT_EXTENSIBLE && size >= 26)
          format.tag = view.getUint16(body + 24, true);
      } else if (id === "data") {
        if (format === null)
          throw new Error("its data comes before its format");
        return samples(view, body, Math.min(size, bytes.byteLength - body), format);
      }
      at = body + size + (size & 1);
    }
    throw new Error("it has no audio data");
  }

  function samples(view, body, size, format) {
    if (format.channels < 1 || format.channels > 2)
      throw new Error("it has " + format.channels + " channels; the module takes one or two");
    var decode;
    if (format.tag === FORMAT_FLOAT && format.bits === 32)
      decode = function (at) { return view.getFloat32(at, true); };
    else if (format.tag === FORMAT_PCM && format.bits === 16)
      decode = function (at) { return view.getInt16(at, true) / 32768; };
    else if (format.tag === FORMAT_PCM && format.bits === 24)
      decode = function (at) { return ((view.getInt8(at + 2) << 16) | (view.getUint16(at, true))) / 8388608; };
    else
      throw new Error("its samples are " + format.bits + "-bit of format " + format.tag +
                      "; the page reads 16- and 24-bit integer and 32-bit float WAV files");
    var width = format.bits / 8, frame = width * format.channels;
    var frames = Math.floor(size / frame);
    if (frames === 0)
      throw new Error("it holds no samples");
    if (!(format.rate > 0))
      throw new Error("its sample rate is 0 Hz");
    var left = new Float32Array(frames), right = format.channels === 2 ? new Float32Array(frames) : left;
    for (var i = 0; i < frames; ++i) {
      left[i] = decode(body + i * frame);
      if (format.channels === 2)
        right[i] = decode(body + i * frame + width);
    }
    return {left: left, right: right, mono: format.channels === 1, rate: format.rate};
  }

  // A stereo WAV file of `output` ({left, right}): 32-bit float, or 16-bit
  // integers rounded and clipped.
  function write(output, rate, bits) {
    var integer = String(bits) === "16", width = integer ? 2 : 4;
    var frames = output.left.length, size = frames * 2 * width;
    var bytes = new ArrayBuffer(44 + size), view = new DataView(bytes);
    var text = function (at, value) { for (var i = 0; i < 4; ++i) view.setUint8(at + i, value.charCodeAt(i)); };
    text(0, "RIFF");
    view.setUint32(4, 36 + size, true);
    text(8, "WAVE");
    text(12, "fmt ");
    view.setUint32(16, 16, true);
    view.setUint16(20, integer ? FORMAT_PCM : FORMAT_FLOAT, true);
    view.setUint16(22, 2, true);
    view.setUint32(24, rate, true);
    view.setUint32(28, rate * 2 * width, true);
    view.setUint16(32, 2 * width, true);
    view.setUint16(34, 8 * width, true);
    text(36, "data");
    view.setUint32(40, size, true);
    for (var i = 0; i < frames; ++i) {
      [output.left[i], output.right[i]].forEach(function (value, channel) {
        var at = 44 + (2 * i + channel) * width;
        if (integer)
          view.setInt16(at, Math.max(-32768, Math.min(32767, Math.round(value * 32767))) || 0, true);
        else
          view.setFloat32(at, value, true);
      });
    }
    return bytes;
  }

  return {read: read, write: write, NotWav: NotWav};
})();

if (typeof module !== "undefined")
  module.exports = VeskWav;
