#include "audio_output.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sndfile.h>
#include <unistd.h>
#include <vector>

#include "options.h"
#include "quoted.h"
#include "output_file.h"

namespace vesk::audition {

namespace {

struct Container {
    const char* ending;
    const char* name; // as --format takes it
    int major;
    int defaultSubtype;
};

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
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string ending = name.substr(dot + 1);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending;
}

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

// What a stream's header says of a length it does not know yet.
constexpr std::uint32_t openLength = 0xFFFFFFFFu;

void putLittleEndian(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFFu);
}

// libsndfile's WAV header for float samples ends its format chunk after 16
// bytes, without the extension's size that every format but integer PCM
// carries (readers warn of it). The end of that chunk in its header, where
// the two bytes of a zero extension size go.
constexpr std::size_t formatChunkEnd = 36;
constexpr std::size_t extensionSize = 2;

bool isFloatWavHeader(const char* bytes, std::size_t count)
{
    const std::string start(bytes, std::min(count, formatChunkEnd));
    return start.size() == formatChunkEnd && start.compare(0, 4, "RIFF") == 0 && start.compare(8, 8, "WAVEfmt ") == 0 &&
           start.compare(16, 6, std::string("\x10\0\0\0\x03\0", 6)) == 0;
}

// The header with the extension's size (0) in its format chunk.
std::string withFormatExtension(const char* bytes, std::size_t count)
{
    std::string header(bytes, count);
    header.insert(formatChunkEnd, extensionSize, '\0');
    putLittleEndian(header, 16, 16 + extensionSize);
    std::uint32_t riff = 0;
    for (int i = 3; i >= 0; --i)
        riff = riff << 8 | static_cast<unsigned char>(header[4 + static_cast<std::size_t>(i)]);
    putLittleEndian(header, 4, riff + extensionSize);
    return header;
}

} // namespace

// An output through its descriptor. A seekable one is written where
// libsndfile says; a stream holds its first bytes back until they are
// many (or the end), then sends them with the WAV header's lengths left
// open, and thereafter only appends: the header libsndfile rewrites at the
// end of a long stream cannot be sent again, and is dropped.
struct AudioOutput::Sink {
    OutputTarget& target;
    int container;
    sf_count_t position = 0;
    sf_count_t end = 0;
    std::string held;    // a stream's first bytes, not yet sent
    sf_count_t sent = 0; // a stream's bytes sent
    bool streaming = false;
    std::string failure; // the system's reason for a failed write

    static constexpr std::size_t heldAtMost = 1 << 16;

    void send(const std::string& bytes)
    {
        try {
            target.write(bytes);
        } catch (const Failure& failed) {
            if (failure.empty())
                failure = failed.what();
        }
        sent += static_cast<sf_count_t>(bytes.size());
    }

    void release(bool atEnd)
    {
        if (held.empty())
            return;
        if (!atEnd && container == SF_FORMAT_WAV && held.compare(0, 4, "RIFF") == 0) {
            putLittleEndian(held, 4, openLength);
            const std::size_t data = held.find("data", 12);
            if (data != std::string::npos && data + 8 <= held.size())
                putLittleEndian(held, data + 4, openLength);
        }
        send(held);
        held.clear();
    }

    // Where libsndfile's bytes land: past a float WAV's format chunk, two
    // bytes further on.
    bool extended = false;
    sf_count_t placeOf(sf_count_t at) const
    {
        return extended && at >= static_cast<sf_count_t>(formatChunkEnd) ? at + static_cast<sf_count_t>(extensionSize) : at;
    }

    sf_count_t write(const void* from, sf_count_t count)
    {
        if (position == 0 && isFloatWavHeader(static_cast<const char*>(from), static_cast<std::size_t>(count))) {
            extended = true;
            const std::string header = withFormatExtension(static_cast<const char*>(from), static_cast<std::size_t>(count));
            if (place(header.data(), static_cast<sf_count_t>(header.size()), 0) == 0)
                return 0;
            position += count;
            end = std::max(end, position);
            return count;
        }
        const sf_count_t wrote = place(static_cast<const char*>(from), count, placeOf(position));
        position += wrote;
        end = std::max(end, position);
        return wrote;
    }

    // Writes `count` bytes at `at` in the file as it is written.
    sf_count_t place(const char* bytes, sf_count_t count, sf_count_t at)
    {
        if (!streaming) {
            // A write the file system takes only in part is followed by one
            // that fails, so that the reason is the system's (ENOSPC, EFBIG).
            for (sf_count_t done = 0; done < count;) {
                const ssize_t wrote = pwrite(target.fd(), bytes + done, static_cast<std::size_t>(count - done),
                                             at + done);
                if (wrote < 0 && errno == EINTR)
                    continue;
                if (wrote <= 0) {
                    if (wrote == 0)
                        errno = EIO; // taken nothing, and said no reason
                    if (failure.empty())
                        failure = "cannot write " + quoted(target.name()) + ": " + systemReason();
                    return 0;
                }
                done += wrote;
            }
        } else if (at < sent) {
            // The header again, once the stream has gone past it.
        } else if (sent > 0) {
            send(std::string(bytes, static_cast<std::size_t>(count)));
        } else {
            const auto from = static_cast<std::size_t>(at);
            if (held.size() < from + static_cast<std::size_t>(count))
                held.resize(from + static_cast<std::size_t>(count));
            held.replace(from, static_cast<std::size_t>(count), bytes, static_cast<std::size_t>(count));
            if (held.size() >= heldAtMost && at + count == static_cast<sf_count_t>(held.size()))
                release(false);
        }
        return count;
    }
};

namespace {

AudioOutput::Sink& sinkOf(void* data)
{
    return *static_cast<AudioOutput::Sink*>(data);
}

sf_count_t sinkLength(void* data)
{
    return sinkOf(data).end;
}

sf_count_t sinkSeek(sf_count_t offset, int whence, void* data)
{
    AudioOutput::Sink& sink = sinkOf(data);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? sink.position : sink.end;
    sink.position = std::max<sf_count_t>(0, base + offset);
    return sink.position;
}

sf_count_t sinkRead(void* to, sf_count_t count, void* data)
{
    AudioOutput::Sink& sink = sinkOf(data);
    if (sink.streaming)
        return 0;
    const ssize_t got = pread(sink.target.fd(), to, static_cast<std::size_t>(count), sink.placeOf(sink.position));
    if (got <= 0)
        return 0;
    sink.position += got;
    return got;
}

sf_count_t sinkWrite(const void* from, sf_count_t count, void* data)
{
    return sinkOf(data).write(from, count);
}

sf_count_t sinkTell(void* data)
{
    return sinkOf(data).position;
}

} // namespace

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
            throw Failure(EXIT_USAGE, "cannot write ." + ending + " files (" + quoted(path) +
                                          "); an output name ends in " + knownEndings());
    }
    const Container* chosen = format.empty() ? nullptr : containerNamed(format);
    if (byName != nullptr && chosen != nullptr && byName->major != chosen->major)
        throw Failure(EXIT_USAGE, "--format " + format + " contradicts the name " + quoted(path));
    const Container* container = byName != nullptr ? byName : chosen;
    if (container == nullptr)
        container = containerOf(inputFormat & SF_FORMAT_TYPEMASK);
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
    for (int subtype : {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT})
        if (inputSubtype == subtype && holds(container->major, subtype))
            return container->major | subtype;
    return container->major | container->defaultSubtype;
}

std::string aiffStreamRefusal(const std::string& path)
{
    return "cannot write AIFF to " + (path == standardStream ? std::string("standard output") : quoted(path)) +
           ": an AIFF header needs the length, and a pipe or device cannot go back to write it; name a .wav or .flac";
}

std::string sampleFormatName(int format)
{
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

AudioOutput::AudioOutput(OutputTarget& target, double sampleRate, int format)
    : integer(clipsBeyondFullScale(format))
{
    const int container = format & SF_FORMAT_TYPEMASK;
    if (!target.seekable() && container == SF_FORMAT_AIFF)
        throw Failure(EXIT_USAGE, aiffStreamRefusal(target.name()));
    sink = new Sink{target, container, 0, 0, {}, 0, false, {}};
    sink->streaming = !target.seekable();
    SF_VIRTUAL_IO io{sinkLength, sinkSeek, sinkRead, sinkWrite, sinkTell};
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = static_cast<int>(sampleRate);
    info.format = format;
    file = sf_open_virtual(&io, SFM_WRITE, &info, sink);
    if (file == nullptr) {
        const std::string reason = sink->failure.empty() ? std::string("cannot encode the output: ") + sf_strerror(nullptr)
                                                         : sink->failure;
        delete sink;
        throw Failure(EXIT_WRITE_FAILED, reason);
    }
    // Float samples are kept as they are; integer formats clip at full
    // scale. No peak chunk: it carries the time of writing, and the same
    // render must give the same bytes (a stream's header, besides, goes
    // before its peaks are known).
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

AudioOutput::~AudioOutput()
{
    if (file != nullptr)
        sf_close(file);
    delete sink;
}

void AudioOutput::write(const float* left, const float* right, std::int32_t frames)
{
    interleaved.resize(2 * static_cast<std::size_t>(frames));
    for (std::int32_t i = 0; i < frames; ++i) {
        interleaved[2 * static_cast<std::size_t>(i)] = integerFullScale(left[i]);
        interleaved[2 * static_cast<std::size_t>(i) + 1] = integerFullScale(right[i]);
    }
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    if (!sink->failure.empty())
        throw Failure(EXIT_WRITE_FAILED, sink->failure);
    if (!written)
        throw Failure(EXIT_WRITE_FAILED, "cannot encode the output: " + std::string(sf_strerror(file)));
}

void AudioOutput::close()
{
    const bool closed = sf_close(file) == 0;
    file = nullptr;
    sink->release(true);
    if (!sink->failure.empty())
        throw Failure(EXIT_WRITE_FAILED, sink->failure);
    if (!closed)
        throw Failure(EXIT_WRITE_FAILED, "cannot encode the output");
}

void writeAudio(OutputTarget& target, const StereoSignal& signal, double sampleRate, int format)
{
    AudioOutput output(target, sampleRate, format);
    output.write(signal.left.data(), signal.right.data(), static_cast<std::int32_t>(signal.frames()));
    output.close();
}

int floatWavFormat()
{
    return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
}

} // namespace vesk::audition
