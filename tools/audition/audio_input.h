#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sndfile.h>

#include "file_identity.h"

namespace vesk::audition {

// A mono or stereo WAV, AIFF or FLAC file read as a stream, from a regular
// file or from a pipe ("-": standard input), as it comes: a pipe's bytes
// are read once, in order, and a header whose length is unknown or wrong is
// read to its end.
class AudioInput {
public:
    // Throws Failure(EXIT_BAD_INPUT) with the reason, or
    // Failure(EXIT_TOO_MANY_CHANNELS).
    explicit AudioInput(const std::string& path);
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    double sampleRate() const { return info.samplerate; }
    int format() const { return info.format; }
    bool mono() const { return info.channels == 1; }
    // The frames the header gives when it can be trusted (a regular file,
    // or a stream whose header states a length), else -1.
    std::int64_t statedFrames() const { return stated; }
    // The file read, when it is a regular file (standard input too).
    const std::vector<FileIdentity>& identity() const { return identities; }

    // Reads up to `frames` frames into `left` and `right` (right is not
    // written for a mono file); fewer only at the end. Throws
    // Failure(EXIT_BAD_INPUT) when reading fails.
    std::int32_t read(float* left, float* right, std::int32_t frames);
    // What the user should know of how the file is read, or empty.
    const std::string& note() const { return openLengthNote; }
    // Frames read so far.
    std::int64_t framesRead() const { return done; }

    // The virtual I/O's view of the source, for libsndfile's callbacks.
    struct Source;

private:
    std::string path;
    Source* source = nullptr;
    SNDFILE* file = nullptr;
    SF_INFO info{};
    std::int64_t stated = -1;
    std::int64_t done = 0;
    std::string openLengthNote;
    std::vector<float> interleaved;
    std::vector<FileIdentity> identities;
    // The damage the decoder first met, the frames read before it, and
    // whether it gave frames after it.
    std::string damage;
    std::int64_t damagedAfter = 0;
    bool framesAfterDamage = false;
};

} // namespace vesk::audition
