#include "audio_file.h"

#include <cstdio>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "options.h"

namespace vesk::audition {

AudioFile readAudioFile(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw Failure(EXIT_BAD_INPUT, "cannot read " + path + ": " + sf_strerror(nullptr));
    if (info.channels > 2) {
        sf_close(file);
        throw Failure(EXIT_TOO_MANY_CHANNELS, path + " has " + std::to_string(info.channels) +
                                                  " channels; mono and stereo only");
    }
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) *
                                   static_cast<std::size_t>(info.channels));
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    if (read != info.frames)
        throw Failure(EXIT_BAD_INPUT, "cannot read all of " + path);

    AudioFile audio;
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    audio.signal.mono = info.channels == 1;
    for (sf_count_t i = 0; i < info.frames; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(info.channels);
        audio.signal.left.push_back(interleaved[at]);
        audio.signal.right.push_back(interleaved[at + (info.channels - 1)]);
    }
    return audio;
}

int outputFormat(int inputFormat, const std::string& format, const std::string& bits)
{
    int major = inputFormat & SF_FORMAT_TYPEMASK;
    int subtype = inputFormat & SF_FORMAT_SUBMASK;
    if (format == "wav")
        major = SF_FORMAT_WAV;
    else if (format == "aiff")
        major = SF_FORMAT_AIFF;
    else if (format == "flac")
        major = SF_FORMAT_FLAC;
    if (bits == "16")
        subtype = SF_FORMAT_PCM_16;
    else if (bits == "24")
        subtype = SF_FORMAT_PCM_24;
    else if (bits == "32f")
        subtype = SF_FORMAT_FLOAT;

    SF_INFO probe{};
    probe.channels = 2;
    probe.samplerate = 44100;
    probe.format = major | subtype;
    if (!sf_format_check(&probe)) {
        // A type change alone keeps the samples' resolution where it can.
        probe.format = major | (major == SF_FORMAT_FLAC ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
        if (!bits.empty() || !sf_format_check(&probe))
            throw Failure(EXIT_USAGE, "that output format cannot hold those samples (see --help)");
    }
    return probe.format;
}

void writeAudioFile(const std::string& path, const StereoSignal& signal, double sampleRate,
                    int format)
{
    const std::string temporary = path + ".part-" + std::to_string(getpid());
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = static_cast<int>(sampleRate);
    info.format = format;
    SNDFILE* file = sf_open(temporary.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw Failure(EXIT_WRITE_FAILED, "cannot write " + path + ": " + sf_strerror(nullptr));
    // Keep float samples as they are; the integer formats clip.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::vector<float> interleaved;
    interleaved.reserve(signal.frames() * 2);
    for (std::size_t i = 0; i < signal.frames(); ++i) {
        interleaved.push_back(signal.left[i]);
        interleaved.push_back(signal.right[i]);
    }
    const sf_count_t frames = static_cast<sf_count_t>(signal.frames());
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    const bool closed = sf_close(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw Failure(EXIT_WRITE_FAILED, "cannot write " + path);
    }
}

int floatWavFormat()
{
    return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool fileExists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

} // namespace vesk::audition
