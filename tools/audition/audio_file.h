#pragma once

#include <string>

#include "signals.h"

namespace vesk::audition {

struct AudioFile {
    StereoSignal signal;
    double sampleRate = 44100.0;
    int format = 0; // libsndfile's major format and subtype
};

// Reads a mono or stereo file ("-": standard input). Throws
// Failure(EXIT_BAD_INPUT) with the reason, or Failure(EXIT_TOO_MANY_CHANNELS).
AudioFile readAudioFile(const std::string& path);

// The endings an output name may have, for messages: ".wav, .aiff, ...".
std::string knownEndings();

// The libsndfile format for an output named `path`. The container follows
// the name's ending; a name without one ("-", a device) takes `format`, or
// the input's container where it is one of ours, else WAV. The samples
// follow `bits`, else the input's where the container holds them, else 32-bit
// float (24-bit for FLAC). Throws Failure(EXIT_USAGE) for an unknown ending,
// a `format` that contradicts the ending, or `bits` the container cannot hold.
int outputFormat(const std::string& path, int inputFormat, const std::string& format,
                 const std::string& bits);

// What `format` calls its samples, for users: "16-bit", "32-bit float".
std::string sampleFormatName(int format);
// True when the format stores integers, which clip beyond full scale.
bool clipsBeyondFullScale(int format);

// The whole file, encoded in memory, ready to be written in one go.
std::string encodeAudio(const StereoSignal& signal, double sampleRate, int format);

// 32-bit float WAV: every sample kept exactly.
int floatWavFormat();

} // namespace vesk::audition
