"""The samples of a WAV file as the tools write it, for the tests that read
their renders back."""
import collections
import struct

WavData = collections.namedtuple("WavData", "form channels fmt_size samples")


def wav_data(path):
    """The format tag, the channels and the fmt chunk's size from the fmt
    chunk, and the data chunk's bytes."""
    with open(path, "rb") as f:
        data = f.read()
    position, form, channels, fmt_size = 12, None, 1, 0
    while position + 8 <= len(data):
        chunk, size = struct.unpack_from("<4sI", data, position)
        body = position + 8
        if chunk == b"fmt ":
            form, channels = struct.unpack_from("<HH", data, body)
            fmt_size = size
        elif chunk == b"data":
            return WavData(form, channels, fmt_size, data[body:body + size])
        position = body + size + (size & 1)
    raise AssertionError("no data chunk in " + path)
