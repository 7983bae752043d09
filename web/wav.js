// WAV files read and written by the page itself, so that the module hears
// what vesk-audition's reader gives it and the download holds what
// vesk-audition writes: float samples move as 32-bit words (a signalling NaN
// stays one), integers are scaled by powers of two, A-law and mu-law expand
// to 16 bits first, and integer output goes through full scale at 32 bits,
// clipped and rounded there, and then keeps its top bits. Refusals use
// vesk-audition's words.
"use strict";

var VeskWav = (function () {
  // Not a WAV file at all: the browser's decoder may still know it.
  function NotWav(message) {
    this.message = message;
  }

  var FORMAT_PCM = 1, FORMAT_FLOAT = 3, FORMAT_ALAW = 6, FORMAT_MULAW = 7, FORMAT_EXTENSIBLE = 0xFFFE;
  var NO_DATA = "Error in WAV file. No 'data' chunk marker.";
  var UNIMPLEMENTED = "File contains data in an unimplemented format.";
  var HIGHEST_RATE = 0x7FFFFFFF;

  function words32(floats) {
    return new Uint32Array(floats.buffer, floats.byteOffset, floats.length);
  }

  // G.711 expansions to 16-bit values.
  function fromMuLaw(code) {
    var u = ~code & 0xFF, magnitude = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return u & 0x80 ? 0x84 - magnitude : magnitude - 0x84;
  }
  function fromALaw(code) {
    var a = code ^ 0x55, exponent = (a & 0x70) >> 4, magnitude = (a & 0x0F) << 4;
    magnitude = exponent === 0 ? magnitude + 8 : (magnitude + 0x108) << (exponent - 1);
    return a & 0x80 ? magnitude : -magnitude;
  }

  // A double's bits as the float C's conversion gives: NaN keeps its sign
  // and the top of its payload, quieted.
  function doubleToFloatWord(view, at) {
    var high = view.getUint32(at + 4, true), low = view.getUint32(at, true);
    if ((high & 0x7FF00000) === 0x7FF00000 && ((high & 0xFFFFF) !== 0 || low !== 0))
      return ((high & 0x80000000) | 0x7FC00000 | ((high & 0xFFFFF) << 3) | (low >>> 29)) >>> 0;
    var scratch = new Float32Array(1);
    scratch[0] = view.getFloat64(at, true);
    return new Uint32Array(scratch.buffer)[0];
  }

  // How one sample of the format becomes a float's 32-bit word; null for a
  // format vesk-audition does not read.
  function decoderOf(view, tag, bits) {
    var bytes = Math.ceil(bits / 8), scratch = new Float32Array(1), word = new Uint32Array(scratch.buffer);
    var asWord = function (value) { scratch[0] = value; return word[0]; };
    if (tag === FORMAT_FLOAT && bits === 32)
      return {bytes: 4, decode: function (at) { return view.getUint32(at, true); }};
    if (tag === FORMAT_FLOAT && bits === 64)
      return {bytes: 8, decode: function (at) { return doubleToFloatWord(view, at); }};
    if (tag === FORMAT_FLOAT)
      return "Unspecified internal error.";
    if ((tag === FORMAT_MULAW || tag === FORMAT_ALAW) && bits === 8) {
      var expand = tag === FORMAT_MULAW ? fromMuLaw : fromALaw;
      return {bytes: 1, decode: function (at) { return asWord(expand(view.getUint8(at)) / 32768); }};
    }
    if (tag !== FORMAT_PCM || bits < 1 || bits > 32)
      return UNIMPLEMENTED;
    var read = [null,
      function (at) { return (view.getUint8(at) - 128) / 128; },
      function (at) { return view.getInt16(at, true) / 32768; },
      function (at) { return ((view.getInt8(at + 2) << 16) | view.getUint16(at, true)) / 8388608; },
      function (at) { return Math.fround(view.getInt32(at, true)) / 2147483648; }][bytes];
    return {bytes: bytes, decode: function (at) { return asWord(read(at)); }};
  }

  // {left, right: Float32Array, mono, rate, bits} from a WAV file's bytes
  // (an ArrayBuffer); throws NotWav when the bytes are not a WAV file, Error
  // (in vesk-audition's words) when it is one that cannot be used.
  function read(bytes) {
    var view = new DataView(bytes);
    var tag = function (at) { return String.fromCharCode(view.getUint8(at), view.getUint8(at + 1),
                                                         view.getUint8(at + 2), view.getUint8(at + 3)); };
    if (bytes.byteLength < 12 || tag(0) !== "RIFF" || tag(8) !== "WAVE")
      throw new NotWav("Format not recognised.");
    var format = null, at = 12;
    while (at + 8 <= bytes.byteLength) {
      var id = tag(at), size = view.getUint32(at + 4, true), body = at + 8;
      if (id === "fmt ") {
        if (size < 16)
          throw new Error("Error in WAV/W64/RF64 file. Short 'fmt ' chunk.");
        if (format !== null || body + 16 > bytes.byteLength)
          throw new Error(NO_DATA);
        format = {tag: view.getUint16(body, true), channels: view.getUint16(body + 2, true),
                  rate: view.getUint32(body + 4, true), bits: view.getUint16(body + 14, true)};
        if (format.tag === FORMAT_EXTENSIBLE && size >= 26 && body + 26 <= bytes.byteLength)
          format.tag = view.getUint16(body + 24, true);
      } else if (id === "data") {
        if (format === null)
          throw new Error(NO_DATA);
        return samples(view, body, Math.min(size, bytes.byteLength - body), format);
      }
      at = body + size + (size & 1);
    }
    throw new Error(NO_DATA);
  }

  function samples(view, body, size, format) {
    if (format.channels === 0)
      throw new Error("its header gives it no channels");
    if (format.rate === 0 || format.rate > HIGHEST_RATE)
      throw new Error("its header gives a sample rate of " + format.rate + " Hz");
    var decoder = decoderOf(view, format.tag, format.bits);
    if (typeof decoder === "string")
      throw new Error(decoder);
    if (format.channels > 2) {
      // Said of the file by name, as vesk-audition says it.
      var channels = new Error("has " + format.channels + " channels; mono and stereo only");
      channels.ofFile = true;
      throw channels;
    }
    var step = decoder.bytes * format.channels, frames = Math.floor(size / step);
    var left = new Float32Array(frames), right = format.channels === 2 ? new Float32Array(frames) : left;
    var leftWords = words32(left), rightWords = words32(right);
    for (var i = 0; i < frames; ++i) {
      leftWords[i] = decoder.decode(body + i * step);
      if (format.channels === 2)
        rightWords[i] = decoder.decode(body + i * step + decoder.bytes);
    }
    return {left: left, right: right, mono: format.channels === 1, rate: format.rate, bits: format.bits};
  }

  // A sample at full scale of 32 bits, as an integer format's writer takes
  // it: clipped there, rounded to even (NaN to the lowest value).
  function fullScale32(word, scratch) {
    scratch.words[0] = word;
    var value = Math.fround(scratch.floats[0] * 2147483648);
    if (value !== value || value <= -2147483648)
      return -2147483648;
    if (value >= 2147483647)
      return 2147483647;
    var floor = Math.floor(value), rest = value - floor;
    return rest > 0.5 || (rest === 0.5 && floor % 2 !== 0) ? floor + 1 : floor;
  }

  var DEPTHS = {"16": {bytes: 2, name: "16-bit"}, "24": {bytes: 3, name: "24-bit"},
                "32f": {bytes: 4, name: "32-bit float"}};

  // A stereo WAV file of `output` ({left, right: Float32Array}) with
  // samples of `bits` ("16", "24" or "32f"), and where its data chunk's
  // bytes begin.
  function write(output, rate, bits) {
    var depth = DEPTHS[bits], width = depth.bytes, integer = bits !== "32f";
    var frames = output.left.length, size = frames * 2 * width;
    var bytes = new ArrayBuffer(44 + size + (size & 1)), view = new DataView(bytes);
    var text = function (at, value) { for (var i = 0; i < 4; ++i) view.setUint8(at + i, value.charCodeAt(i)); };
    text(0, "RIFF");
    view.setUint32(4, 36 + size + (size & 1), true);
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
    var channels = [words32(output.left), words32(output.right)];
    var scratch = {floats: new Float32Array(1)};
    scratch.words = new Uint32Array(scratch.floats.buffer);
    for (var i = 0; i < frames; ++i) {
      for (var channel = 0; channel < 2; ++channel) {
        var at = 44 + (2 * i + channel) * width, word = channels[channel][i];
        if (!integer) {
          view.setUint32(at, word, true);
          continue;
        }
        var value = fullScale32(word, scratch);
        if (width === 2) {
          view.setInt16(at, value >> 16, true);
        } else {
          view.setUint8(at, (value >> 8) & 0xFF);
          view.setInt16(at + 1, value >> 16, true);
        }
      }
    }
    return {bytes: bytes, dataStart: 44, dataSize: size};
  }

  return {read: read, write: write, NotWav: NotWav, DEPTHS: DEPTHS, words32: words32};
})();

if (typeof module !== "undefined")
  module.exports = VeskWav;
