#pragma once

#include <string>

#include "signals.h"

namespace vesk::audition {

struct AudioFile {
    StereoSignal signal;
    double sampleRate = 44100.0;
    int format = 0; // libsndfile's major format and subtype
};

// Throws Failure(EXIT_BAD_INPUT) or Failure(EXIT_TOO_MANY_CHANNELS).
AudioFile readAudioFile(const std::string& path);

// The libsndfile format for the output: the given format's, changed by the
// --format and --bits choices. Throws Failure(EXIT_USAGE) for a combination
// the file type cannot hold.
int outputFormat(int inputFormat, const std::string& format, const std::string& bits);

// Writes a stereo file through a temporary file renamed into place, so a
// failed run leaves nothing half-written. Throws Failure(EXIT_WRITE_FAILED).
void writeAudioFile(const std::string& path, const StereoSignal& signal, double sampleRate,
                    int format);

// 32-bit float WAV: every sample kept exactly.
int floatWavFormat();

// True when both names lead to the same existing file.
bool sameFile(const std::string& a, const std::string& b);
bool fileExists(const std::string& path);

} // namespace vesk::audition
