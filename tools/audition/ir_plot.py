"""Draws ir.png from the ir.wav and ir.json that vesk-audition wrote.

Usage: ir_plot.py DIR
"""
import json
import struct
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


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
            return rate, samples.reshape(-1, channels)
        position = body + size + (size & 1)
    raise ValueError("no data chunk in " + path)


def decay_curve(x):
    energy = np.cumsum((x.astype(np.float64) ** 2)[::-1])[::-1]
    with np.errstate(divide="ignore"):
        return 10.0 * np.log10(energy / energy[0])


def main(directory):
    rate, samples = read_float_wav(directory + "/ir.wav")
    with open(directory + "/ir.json") as f:
        report = json.load(f)
    t = np.arange(samples.shape[0]) / rate

    figure, (wave, decay, spectrum) = plt.subplots(3, 1, figsize=(10, 11))
    for c, name in enumerate(("left", "right")):
        wave.plot(t, samples[:, c], linewidth=0.5, label=name)
    wave.set(title="Impulse response", xlabel="s", ylabel="sample value")
    wave.legend()

    for c, channel in enumerate(report["channels"]):
        decay.plot(t, decay_curve(samples[:, c]), label=channel["channel"] + " decay")
        fit = channel.get("T30")
        if fit:
            decay.plot(t, fit["intercept_db"] + fit["slope_db_per_s"] * t, "--",
                       label="%s T30 %.2f s" % (channel["channel"], fit["seconds"]))
    decay.set(title="Energy decay (theory %.2f s)" % report["theoretical_decay_seconds"],
              xlabel="s", ylabel="dB", ylim=(-80, 5))
    decay.legend()

    spectrum.specgram(samples[:, 0], Fs=rate, NFFT=2048, noverlap=1536, cmap="magma", vmin=-160)
    spectrum.set(title="Spectrogram (left)", xlabel="s", ylabel="Hz")

    figure.tight_layout()
    figure.savefig(directory + "/ir.png", dpi=90)


if __name__ == "__main__":
    main(sys.argv[1])
