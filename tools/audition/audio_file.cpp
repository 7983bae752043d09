/*
 * Reads whole mono or stereo files into a stereo signal, chooses the libsndfile format for an
 * output, and encodes a signal into a byte string. One table of containers drives the choice: it
 * maps name endings and --format names to libsndfile's major formats, and its endings are listed
 * in error messages. The input's format code, kept when it is read, is what the choice falls back
 * on when the name, --format or the bit depth leave something open. Encoding goes through
 * libsndfile's virtual I/O, whose callbacks share one growing string and a position in it.
 * Failures are thrown as Failure with an exit code.
 */
#include "audio_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sndfile.h>
#include <sys/stat.h>
#include <vector>

#include "options.h"
#include "output_file.h"

namespace vesk::audition {

namespace {

struct Container {
    const char* ending;
    // Several endings may share one name and major format, as aiff and aif do.
    const char* name; // as --format takes it
    int major;
    // Taken when no bit depth is asked for and the input's samples are of another kind or do not
    // fit the container.
    int defaultSubtype;
};

// The first entry is the fallback when nothing else picks a container, so order matters. Endings
// are lower case, without the dot, because endingOf yields them so.
constexpr Container containers[] = {
    {"wav", "wav", SF_FORMAT_WAV, SF_FORMAT_FLOAT},
    {"aiff", "aiff", SF_FORMAT_AIFF, SF_FORMAT_FLOAT},
    {"aif", "aiff", SF_FORMAT_AIFF, SF_FORMAT_FLOAT},
    {"flac", "flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24},
};

const Container* containerNamed(const std::string& name)
{
    for (const Container& container : containers)
        if (name == container.name)
            return &container;
    return nullptr;
}

// Expects the major format alone, with the subtype bits masked off.
const Container* containerOf(int major)
{
    for (const Container& container : containers)
        if (container.major == major)
            return &container;
    return nullptr;
}

// The ending of a file name, in lower case; empty when it has none.
std::string endingOf(const std::string& path)
{
    // The folder part goes first, so that a dot in it is not taken for an ending: "take.2/out" has
    // none.
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, not an ending: ".wav" has none, while "Mix.WAV" gives
    // "wav".
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string ending = name.substr(dot + 1);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending;
}

// Asks libsndfile itself whether the pair is valid, with two channels because encodeAudio writes
// stereo. FLAC with float samples, for one, is refused.
bool holds(int major, int subtype)
{
    SF_INFO probe{};
    probe.channels = 2;
    probe.samplerate = 44100;
    probe.format = major | subtype;
    return sf_format_check(&probe) != 0;
}

int subtypeFor(const std::string& bits)
{
    if (bits == "16")
        return SF_FORMAT_PCM_16;
    if (bits == "24")
        return SF_FORMAT_PCM_24;
    return SF_FORMAT_FLOAT;
}

// libsndfile writes through these into a string.
struct Memory {
    std::string bytes;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* data)
{
    return static_cast<sf_count_t>(static_cast<Memory*>(data)->bytes.size());
}

sf_count_t memorySeek(sf_count_t offset, int whence, void* data)
{
    auto* memory = static_cast<Memory*>(data);
    const sf_count_t base = whence == SEEK_SET ? 0
                            : whence == SEEK_CUR ? memory->position
                                                 : static_cast<sf_count_t>(memory->bytes.size());
    // A position past the end is allowed; memoryWrite then grows the string to reach it.
    memory->position = std::max<sf_count_t>(0, base + offset);
    return memory->position;
}

sf_count_t memoryRead(void* to, sf_count_t count, void* data)
{
    auto* memory = static_cast<Memory*>(data);
    const auto size = static_cast<sf_count_t>(memory->bytes.size());
    // Cut to what is left: with 100 bytes, position 90 and count 32, 10 bytes are read.
    const sf_count_t available = std::max<sf_count_t>(0, std::min(count, size - memory->position));
    std::memcpy(to, memory->bytes.data() + memory->position, static_cast<std::size_t>(available));
    memory->position += available;
    return available;
}

sf_count_t memoryWrite(const void* from, sf_count_t count, void* data)
{
    auto* memory = static_cast<Memory*>(data);
    const auto end = static_cast<std::size_t>(memory->position + count);
    // Grows only when the write passes the end, since libsndfile goes back to complete the header
    // and must overwrite it in place. With 44 bytes, writing 8 at position 40 replaces 4 and adds
    // 4.
    if (end > memory->bytes.size())
        memory->bytes.resize(end);
    std::memcpy(&memory->bytes[static_cast<std::size_t>(memory->position)], from,
                static_cast<std::size_t>(count));
    memory->position += count;
    return count;
}

sf_count_t memoryTell(void* data)
{
    return static_cast<Memory*>(data)->position;
}

} // namespace

AudioFile readAudioFile(const std::string& path)
{
    // These checks give plainer reasons than libsndfile would. Standard input has no path to stat.
    if (path != standardStream) {
        struct stat status;
        if (stat(path.c_str(), &status) != 0)
            throw Failure(EXIT_BAD_INPUT, "cannot read " + path + ": " + systemReason());
        if (S_ISDIR(status.st_mode))
            throw Failure(EXIT_BAD_INPUT, "cannot read " + path + ": it is a folder, not an audio file");
        // Only a regular file's size tells that it is empty; a pipe may report 0 and still deliver
        // data.
        if (S_ISREG(status.st_mode) && status.st_size == 0)
            throw Failure(EXIT_BAD_INPUT, "cannot read " + path + ": the file is empty");
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw Failure(EXIT_BAD_INPUT, "cannot read " + path + ": " + sf_strerror(nullptr));
    // Checked before the samples are allocated; the handle is a raw pointer, so it is closed
    // before the throw.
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
        // For mono the offset is 0, so right repeats left; for stereo, frame 3 takes samples 6 and
        // 7.
        audio.signal.right.push_back(interleaved[at + (info.channels - 1)]);
    }
    return audio;
}

std::string knownEndings()
{
    std::string list;
    for (const Container& container : containers)
        list += (list.empty() ? "." : ", .") + std::string(container.ending);
    return list;
}

int outputFormat(const std::string& path, int inputFormat, const std::string& format,
                 const std::string& bits)
{
    const std::string ending = path == standardStream ? std::string() : endingOf(path);
    const Container* byName = nullptr;
    if (!ending.empty()) {
        for (const Container& container : containers)
            if (ending == container.ending)
                byName = &container;
        if (byName == nullptr)
            throw Failure(EXIT_USAGE, "cannot write ." + ending + " files (" + path +
                                          "); an output name ends in " + knownEndings());
    }
    const Container* chosen = format.empty() ? nullptr : containerNamed(format);
    // Major formats are compared, not names, so "out.aif" agrees with --format aiff.
    if (byName != nullptr && chosen != nullptr && byName->major != chosen->major)
        throw Failure(EXIT_USAGE, "--format " + format + " contradicts the name " + path);
    const Container* container = byName != nullptr ? byName : chosen;
    if (container == nullptr)
        container = containerOf(inputFormat & SF_FORMAT_TYPEMASK);
    // The input's container is not in the table, so WAV is used.
    if (container == nullptr)
        container = &containers[0];

    if (!bits.empty()) {
        const int subtype = subtypeFor(bits);
        if (!holds(container->major, subtype))
            throw Failure(EXIT_USAGE, std::string(container->name) + " files cannot hold " +
                                          sampleFormatName(subtype) + " samples (see --help)");
        return container->major | subtype;
    }
    const int inputSubtype = inputFormat & SF_FORMAT_SUBMASK;
    // A 16-bit input written to FLAC stays 16-bit; a float input does not fit there and gets the
    // default, 24-bit.
    for (int subtype : {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT})
        if (inputSubtype == subtype && holds(container->major, subtype))
            return container->major | subtype;
    return container->major | container->defaultSubtype;
}

std::string sampleFormatName(int format)
{
    // The mask lets callers pass either a full format or a bare subtype, as outputFormat does.
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
        return "16-bit";
    case SF_FORMAT_PCM_24:
        return "24-bit";
    default:
        return "32-bit float";
    }
}

bool clipsBeyondFullScale(int format)
{
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE;
}

std::string encodeAudio(const StereoSignal& signal, double sampleRate, int format)
{
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    // Must outlive the open handle, which writes into it until sf_close.
    Memory memory;
    SF_INFO info{};
    // Two channels even for a signal read from mono, whose sides are equal.
    info.channels = 2;
    info.samplerate = static_cast<int>(sampleRate);
    info.format = format;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (file == nullptr)
        throw Failure(EXIT_WRITE_FAILED, std::string("cannot encode the output: ") + sf_strerror(nullptr));
    // Float samples are kept as they are; integer formats clip at full scale.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::vector<float> interleaved;
    interleaved.reserve(signal.frames() * 2);
    for (std::size_t i = 0; i < signal.frames(); ++i) {
        interleaved.push_back(signal.left[i]);
        interleaved.push_back(signal.right[i]);
    }
    const sf_count_t frames = static_cast<sf_count_t>(signal.frames());
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    // Closed even after a short write, to free the handle. Closing also completes the header, so
    // the bytes are whole only from here on.
    const bool closed = sf_close(file) == 0;
    if (!written || !closed)
        throw Failure(EXIT_WRITE_FAILED, "cannot encode the output");
    return memory.bytes;
}

int floatWavFormat()
{
    return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
}

} // namespace vesk::audition
