"""Draws the impulse-response picture from the ir.wav and ir.json that
vesk-audition wrote, and writes it as PNG to standard output (the tool puts
it in place, as carefully as its other files). The decay curves and their
fits are the report's; the sound's envelope and spectrogram are drawn from
the WAV.

Usage: ir_plot.py IR_WAV IR_JSON > ir.png
"""
import json
import struct
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

# Everything below this, exact silence included, is drawn as the floor.
FLOOR_DB = -120.0


def read_float_wav(path):
    """Reads the 32-bit float stereo WAV the tool writes."""
    with open(path, "rb") as f:
        data = f.read()
    position = 12
    rate, channels = 44100, 2
    while position + 8 <= len(data):
        chunk, size = struct.unpack_from("<4sI", data, position)
        body = position + 8
        if chunk == b"fmt ":
            channels, rate = struct.unpack_from("<HI", data, body + 2)
        elif chunk == b"data":
            samples = np.frombuffer(data[body:body + size], dtype="<f4")
            return rate, samples.reshape(-1, channels).astype(np.float64)
        position = body + size + (size & 1)
    raise ValueError("no data chunk in " + path)


def decibels(power, reference):
    return 10.0 * np.log10(np.maximum(power / reference, 10.0 ** (FLOOR_DB / 10.0)))


def decay_curve(channel):
    """The report's energy decay curve, with nothing left to come at the floor."""
    return np.array([FLOOR_DB if db is None else max(db, FLOOR_DB) for db in channel["decay_curve_db"]])


def envelope(x, rate):
    """Short-time energy over 5 ms windows, in dB of the loudest window."""
    window = max(1, int(0.005 * rate))
    frames = len(x) // window
    power = (x[:frames * window] ** 2).reshape(frames, window).mean(axis=1)
    peak = power.max() if frames and power.max() > 0 else 1.0
    return (np.arange(frames) + 0.5) * window / rate, decibels(power, peak)


def fitted_span(curves, times, length):
    """Seconds to show: until every curve is 65 dB down, with a margin."""
    ends = []
    for curve in curves:
        below = np.nonzero(curve <= -65.0)[0]
        ends.append(times[below[0]] if below.size else length)
    return min(length, max(0.05, 1.15 * max(ends)))


def spectrogram(x, rate, span):
    """Power per band over time, in dB of the loudest cell, silence at the floor."""
    size, hop = 1024, 256
    shown = x[:int(span * rate) + size]
    count = max(1, 1 + (len(shown) - size) // hop)
    padded = np.concatenate([shown, np.zeros(max(0, size + hop * count - len(shown)))])
    window = np.hanning(size)
    cells = np.array([np.abs(np.fft.rfft(padded[i * hop:i * hop + size] * window)) ** 2
                      for i in range(count)]).T
    peak = cells.max() if cells.max() > 0 else 1.0
    return decibels(cells, peak), np.fft.rfftfreq(size, 1.0 / rate), (np.arange(count) * hop + size / 2) / rate


def main(wav_path, json_path):
    rate, samples = read_float_wav(wav_path)
    with open(json_path) as f:
        report = json.load(f)
    curves = [decay_curve(channel) for channel in report["channels"]]
    length = report["length_seconds"]
    t = np.arange(len(curves[0])) * (length / len(curves[0]))
    span = fitted_span(curves, t, length)

    figure, (decay, spectrum) = plt.subplots(2, 1, figsize=(10, 9))
    shown = t <= span
    colours = ("tab:blue", "tab:orange")
    for c, channel in enumerate(report["channels"]):
        name = channel["channel"]
        times, levels = envelope(samples[:, c], rate)
        decay.plot(times[times <= span], levels[times <= span], linewidth=0.6, alpha=0.45,
                   color=colours[c], label="%s envelope (5 ms)" % name)
        decay.plot(t[shown], curves[c][shown], linewidth=1.6, color=colours[c],
                   label="%s energy decay" % name)
        for key, style in (("T20", ":"), ("T30", "--")):
            fit = channel.get(key)
            if fit:
                line = fit["intercept_db"] + fit["slope_db_per_s"] * t[shown]
                decay.plot(t[shown], line, style, color=colours[c], linewidth=1.0,
                           label="%s %s %.2f s" % (name, key, fit["seconds"]))
    decay.set(title="Decay (theory for the mean comb: %.2f s)" % report["theoretical_decay_seconds"],
              xlabel="s", ylabel="dB", xlim=(0, span), ylim=(-100, 5))
    decay.grid(alpha=0.3)
    decay.legend(fontsize=8, ncol=2)

    levels, frequencies, times = spectrogram(samples[:, 0], rate, span)
    image = spectrum.pcolormesh(times, frequencies, levels, shading="auto", cmap="magma",
                                vmin=FLOOR_DB, vmax=0.0)
    spectrum.set(title="Spectrogram (left)", xlabel="s", ylabel="Hz", xlim=(0, span))
    bar = figure.colorbar(image, ax=spectrum)
    bar.set_label("dB (silence at %d)" % FLOOR_DB)

    figure.tight_layout()
    figure.savefig(sys.stdout.buffer, format="png", dpi=90, metadata={"Software": None})


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
