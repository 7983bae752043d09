#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <sndfile.h>

#include "output_file.h"

#include "built_in_material.h"

namespace vesk::audition {

// The endings an output name may have, for messages: ".wav, .aiff, ...".
std::string knownEndings();

// The libsndfile format for an output named `path`. The container follows
// the name's ending; a name without one ("-", a device) takes `format`, or
// the input's container where it is one of ours, else WAV. The samples
// follow `bits`, else the input's where the container holds them, else 32-bit
// float (24-bit for FLAC). Throws Failure(EXIT_USAGE) for an unknown ending,
// a `format` that contradicts the ending, or `bits` the container cannot hold.
// Why an AIFF cannot go to `path`, a pipe or a device.
std::string aiffStreamRefusal(const std::string& path);

int outputFormat(const std::string& path, int inputFormat, const std::string& format,
                 const std::string& bits);

// What `format` calls its samples, for users: "16-bit", "32-bit float".
std::string sampleFormatName(int format);
// True when the format stores integers, which clip beyond full scale.
bool clipsBeyondFullScale(int format);

// Stereo audio encoded as it comes onto an output. A seekable output gets
// the header libsndfile completes at the end; a pipe or device gets a WAV
// or FLAC whose header leaves the length open, as streams do. Throws
// Failure(EXIT_WRITE_FAILED) with the reason.
class AudioOutput {
public:
    AudioOutput(OutputTarget& target, double sampleRate, int format);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;
    void write(const float* left, const float* right, std::int32_t frames);
    // Completes the encoding; the target is then finished by its owner.
    void close();

    // The virtual I/O's view of the target, for libsndfile's callbacks.
    struct Sink;

private:
    // An integer file holds no NaN or infinity: each becomes the full scale
    // that libsndfile's WAV and AIFF clipping makes of it (NaN the negative
    // one), so that every container writes the same samples; its FLAC
    // encoder would otherwise fail on them.
    float integerFullScale(float sample) const
    {
        if (!integer || std::isfinite(sample))
            return sample;
        return std::isnan(sample) || sample < 0.0f ? -1.0f : 1.0f;
    }

    bool integer;
    Sink* sink = nullptr;
    SNDFILE* file = nullptr;
    std::vector<float> interleaved;
};

// A whole signal onto an output, as AudioOutput writes it.
void writeAudio(OutputTarget& target, const StereoSignal& signal, double sampleRate, int format);

// 32-bit float WAV: every sample kept exactly.
int floatWavFormat();

} // namespace vesk::audition
