#include "audio_input.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "options.h"
#include "quoted.h"
#include "output_file.h"

namespace vesk::audition {

// A file read through its descriptor. A regular file seeks as it likes; a
// pipe keeps the bytes of its start, where readers look twice at the
// header, and otherwise moves forward only, as a pipe does.
struct AudioInput::Source {
    int fd = -1;
    bool ownsFd = false;
    bool seekable = false;
    sf_count_t length = 0; // a regular file's
    // A pipe's start, and what has been read of it in all.
    std::string head;
    sf_count_t received = 0;
    sf_count_t position = 0;
    int error = 0; // errno of a failed read
    bool ended = false; // a read found the end
    std::string start; // the first bytes, for the header's own word on its length

    static constexpr sf_count_t keptHead = 1 << 20;
    // What a pipe claims as its length: more than any header states, so
    // that a stream is read to its end.
    static constexpr sf_count_t unknownLength = sf_count_t{1} << 62;

    // Reads into `to` from the descriptor, through interruptions.
    sf_count_t pull(char* to, sf_count_t count)
    {
        sf_count_t got = 0;
        while (got < count) {
            const ssize_t now = ::read(fd, to + got, static_cast<std::size_t>(count - got));
            if (now < 0 && errno == EINTR)
                continue;
            if (now < 0)
                error = errno;
            ended = ended || now == 0;
            if (now <= 0)
                break;
            got += now;
        }
        return got;
    }

    sf_count_t read(void* to, sf_count_t count)
    {
        char* bytes = static_cast<char*>(to);
        if (seekable) {
            const sf_count_t got = pull(bytes, count);
            position += got;
            return got;
        }
        sf_count_t got = 0;
        // From the start kept, then from the pipe.
        if (position < static_cast<sf_count_t>(head.size())) {
            got = std::min(count, static_cast<sf_count_t>(head.size()) - position);
            std::memcpy(bytes, head.data() + position, static_cast<std::size_t>(got));
            position += got;
        }
        if (got < count && position == received) {
            const sf_count_t now = pull(bytes + got, count - got);
            if (received < keptHead)
                head.append(bytes + got, static_cast<std::size_t>(std::min(now, keptHead - received)));
            received += now;
            position += now;
            got += now;
        }
        return got;
    }

    // A pipe's WAV whose length is left open reads only as far as the
    // length it leaves (sox's 0x7ffff000 bytes, 2 GiB): its header is
    // given to libsndfile as the RF64 header of a stream without end, so
    // that a longer stream is read whole.
    void openTheLength()
    {
        if (head.size() != static_cast<std::size_t>(received) || head.compare(0, 4, "RIFF") != 0 ||
            head.compare(8, 4, "WAVE") != 0)
            return;
        for (std::size_t at = 12; at + 8 <= head.size();) {
            const std::uint32_t size = static_cast<std::uint32_t>(littleEndianOf(at + 4));
            if (head.compare(at, 4, "data") != 0) {
                at += 8 + size + (size & 1u);
                continue;
            }
            if (size != 0 && size < 0x7ffff000u)
                return;
            std::string rf64 = "RF64";
            appendLittleEndian(rf64, 0xFFFFFFFFu, 4);
            rf64 += "WAVEds64";
            appendLittleEndian(rf64, 28, 4);
            appendLittleEndian(rf64, unknownLength, 8); // the RIFF's size
            appendLittleEndian(rf64, unknownLength, 8); // the data's
            appendLittleEndian(rf64, 0, 8);             // frames: unknown
            appendLittleEndian(rf64, 0, 4);             // no table
            rf64 += head.substr(12, at - 12) + "data";
            appendLittleEndian(rf64, 0xFFFFFFFFu, 4);
            head = rf64 + head.substr(at + 8);
            received = static_cast<sf_count_t>(head.size());
            position = 0;
            return;
        }
    }

    std::uint64_t littleEndianOf(std::size_t at) const
    {
        std::uint64_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(head[at + static_cast<std::size_t>(i)]);
        return value;
    }

    static void appendLittleEndian(std::string& bytes, std::uint64_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            bytes += static_cast<char>(value >> (8 * i) & 0xFFu);
    }

    sf_count_t seek(sf_count_t offset, int whence)
    {
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position : -1;
        if (seekable) {
            const off_t at = lseek(fd, static_cast<off_t>(offset), whence);
            if (at >= 0)
                position = at;
            return at < 0 ? -1 : position;
        }
        if (base < 0)
            return -1;
        // Within what has come: the kept start, or where the pipe is. A
        // reader that looks ahead (for chunks after the data) is told it
        // cannot, as a pipe would tell it, and reads on in order.
        const sf_count_t to = base + offset;
        if (to < 0 || to > received || (to < received && to > static_cast<sf_count_t>(head.size())))
            return -1;
        position = to;
        return position;
    }
};

namespace {

AudioInput::Source& sourceOf(void* data)
{
    return *static_cast<AudioInput::Source*>(data);
}

sf_count_t sourceLength(void* data)
{
    const AudioInput::Source& source = sourceOf(data);
    return source.seekable ? source.length : AudioInput::Source::unknownLength;
}

sf_count_t sourceSeek(sf_count_t offset, int whence, void* data)
{
    return sourceOf(data).seek(offset, whence);
}

sf_count_t sourceRead(void* to, sf_count_t count, void* data)
{
    return sourceOf(data).read(to, count);
}

sf_count_t sourceWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t sourceTell(void* data)
{
    return sourceOf(data).position;
}

// Bytes per frame of a format whose samples have a fixed size, else 0.
sf_count_t frameBytes(const SF_INFO& info)
{
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return info.channels;
    case SF_FORMAT_PCM_16:
        return 2 * info.channels;
    case SF_FORMAT_PCM_24:
        return 3 * info.channels;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4 * info.channels;
    case SF_FORMAT_DOUBLE:
        return 8 * info.channels;
    default:
        return 0;
    }
}

// libsndfile's words without its frame: "Error : flac decoder lost sync."
// says "flac decoder lost sync".
std::string libraryReason(std::string text)
{
    if (text.compare(0, 8, "Error : ") == 0)
        text.erase(0, 8);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    return text;
}

std::uint64_t littleEndian(const std::string& bytes, std::size_t at, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

std::uint64_t bigEndian(const std::string& bytes, std::size_t at, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The frames a file's header states, read from its first bytes, or -1 when
// it states none: a length left open (0, or the all-ones or sox's
// 0x7ffff000 bytes of a stream's WAV, the 0x7F000000 of its AIFF), a header past `head`, or a container whose
// samples have no fixed size. libsndfile trusts the file's length over its
// header, so a file cut short is known only from here.
std::int64_t headerFrames(const std::string& head, const SF_INFO& info)
{
    const sf_count_t bytes = frameBytes(info);
    switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
        for (std::size_t at = 12; bytes > 0 && at + 8 <= head.size();) {
            const std::uint64_t size = littleEndian(head, at + 4, 4);
            if (head.compare(at, 4, "data") == 0)
                return size == 0 || size >= 0x7ffff000u ? -1 : static_cast<std::int64_t>(size) / bytes;
            at += 8 + size + (size & 1);
        }
        return -1;
    case SF_FORMAT_AIFF:
        for (std::size_t at = 12; at + 8 <= head.size();) {
            const std::uint64_t size = bigEndian(head, at + 4, 4);
            if (head.compare(at, 4, "COMM") == 0 && at + 14 <= head.size()) {
                // A stream's AIFF states what it cannot know yet: sox gives
                // the frames of 0x7F000000 bytes.
                const std::uint64_t frames = bigEndian(head, at + 10, 4);
                const bool open = bytes > 0 && frames >= 0x7F000000u / static_cast<std::uint64_t>(bytes);
                return frames == 0 || frames >= 0x7ffff000u || open ? -1 : static_cast<std::int64_t>(frames);
            }
            at += 8 + size + (size & 1);
        }
        return -1;
    case SF_FORMAT_FLAC:
        // STREAMINFO comes first: 36 bits of samples per channel after the
        // rate, channels and sample size; 0 when unknown.
        if (head.size() >= 26 && head.compare(0, 4, "fLaC") == 0) {
            const std::uint64_t frames = (bigEndian(head, 21, 1) & 0x0Fu) << 32 | bigEndian(head, 22, 4);
            return frames == 0 ? -1 : static_cast<std::int64_t>(frames);
        }
        return -1;
    default:
        return -1;
    }
}

// Whether a WAV's data chunk says 0 bytes though the file goes on after it.
bool dataLeftOpen(const std::string& head, std::int64_t fileSize)
{
    if (head.compare(0, 4, "RIFF") != 0 || head.compare(8, 4, "WAVE") != 0)
        return false;
    for (std::size_t at = 12; at + 8 <= head.size();) {
        const std::uint64_t size = littleEndian(head, at + 4, 4);
        if (head.compare(at, 4, "data") == 0)
            return size == 0 && static_cast<std::int64_t>(at + 8) < fileSize;
        at += 8 + size + (size & 1);
    }
    return false;
}

// What is wrong with a header that states no usable rate or channel
// count, from its first bytes; empty when that is not what is wrong.
std::string oddHeader(const std::string& head)
{
    std::uint64_t rate = 0, channels = 0;
    if (head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WAVE") == 0) {
        for (std::size_t at = 12; at + 16 <= head.size();) {
            const std::uint64_t size = littleEndian(head, at + 4, 4);
            if (head.compare(at, 4, "fmt ") == 0) {
                channels = littleEndian(head, at + 10, 2);
                rate = littleEndian(head, at + 12, 4);
                break;
            }
            at += 8 + size + (size & 1);
        }
    } else if (head.compare(0, 4, "FORM") == 0 && head.compare(8, 3, "AIF") == 0) {
        for (std::size_t at = 12; at + 26 <= head.size();) {
            const std::uint64_t size = bigEndian(head, at + 4, 4);
            if (head.compare(at, 4, "COMM") == 0) {
                channels = bigEndian(head, at + 8, 2);
                // An 80-bit float: a biased exponent, then a mantissa with its
                // integer bit; whole rates have an exponent of at most 63.
                const int exponent = static_cast<int>(bigEndian(head, at + 16, 2) & 0x7FFFu) - 16383;
                const std::uint64_t mantissa = bigEndian(head, at + 18, 8);
                rate = exponent < 0 || mantissa == 0 ? 0 : exponent > 63 ? UINT64_MAX : mantissa >> (63 - exponent);
                break;
            }
            at += 8 + size + (size & 1);
        }
    } else {
        return "";
    }
    if (channels == 0)
        return "its header gives it no channels";
    if (rate == 0 || rate > static_cast<std::uint64_t>(INT32_MAX))
        return rate == UINT64_MAX ? "its header gives a sample rate beyond any"
                                  : "its header gives a sample rate of " + std::to_string(rate) + " Hz";
    return "";
}

// What the FLAC decoder met, from libsndfile's log of the file: one that
// lost sync goes on to the file's end without an error to ask for. Empty
// when it met nothing.
std::string decoderDamage(SNDFILE* file)
{
    std::string log(16 * 1024, '\0');
    sf_command(file, SFC_GET_LOG_INFO, &log[0], static_cast<int>(log.size()));
    const std::string flac = "ERROR : FLAC__STREAM_DECODER_ERROR_STATUS_";
    const std::size_t at = log.find(flac);
    if (at == std::string::npos)
        return "";
    std::string status = log.substr(at + flac.size(), log.find('\n', at) - at - flac.size());
    for (char& letter : status)
        letter = letter == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    return "the flac decoder reports " + status;
}

} // namespace

AudioInput::AudioInput(const std::string& inputPath) : path(inputPath)
{
    const bool standardInput = path == standardStream;
    const std::string said = standardInput ? std::string("standard input") : quoted(path);
    auto fail = [&](const std::string& reason) -> void { throw Failure(EXIT_BAD_INPUT, "cannot read " + said + ": " + reason); };
    source = new Source;
    try {
        source->fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
        source->ownsFd = !standardInput;
        if (source->fd < 0)
            fail(systemReason());
        struct stat status;
        if (fstat(source->fd, &status) != 0)
            fail(systemReason());
        if (S_ISDIR(status.st_mode))
            fail("it is a folder, not an audio file");
        if (S_ISREG(status.st_mode)) {
            identities.push_back({static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                                  standardInput ? said : path});
            // Standard input may start part of the way into its file: it is
            // then read on from there, as a pipe is.
            source->seekable = lseek(source->fd, 0, SEEK_CUR) == 0;
            source->length = status.st_size;
        }
        char first = 0;
        if (source->seekable ? status.st_size == 0 : source->read(&first, 1) == 0) {
            if (source->error != 0)
                fail(std::strerror(source->error));
            fail(standardInput ? "it is empty" : "the file is empty");
        }
        source->seek(0, SEEK_SET);
        // The header, as the file states it.
        source->start.resize(64 * 1024);
        source->start.resize(static_cast<std::size_t>(source->read(&source->start[0], 64 * 1024)));
        source->seek(0, SEEK_SET);
        // A WAV whose data chunk says 0 bytes with audio after it was
        // written as a stream and never completed: it is read as one.
        if (source->seekable && dataLeftOpen(source->start, status.st_size)) {
            openLengthNote = said + "'s header gives its audio no length: read to the file's end";
            source->seekable = false;
            if (lseek(source->fd, 0, SEEK_SET) != 0)
                fail(systemReason());
            source->position = 0;
            std::string start(source->start.size(), '\0');
            start.resize(static_cast<std::size_t>(source->read(&start[0], static_cast<sf_count_t>(start.size()))));
            source->seek(0, SEEK_SET);
        }
        if (!source->seekable)
            source->openTheLength();

        SF_VIRTUAL_IO io{sourceLength, sourceSeek, sourceRead, sourceWrite, sourceTell};
        file = sf_open_virtual(&io, SFM_READ, &info, source);
        if (file == nullptr) {
            if (source->error != 0)
                fail(std::strerror(source->error));
            // libsndfile takes a header it cannot use for an internal fault.
            const std::string odd = oddHeader(source->start);
            fail(!odd.empty() ? odd : std::string(sf_strerror(nullptr)));
        }
        // Other containers state lengths a stream cannot have yet, and are
        // then read short or with their header taken for audio.
        const int container = info.format & SF_FORMAT_TYPEMASK;
        if (!source->seekable && container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX &&
            container != SF_FORMAT_RF64 && container != SF_FORMAT_AIFF && container != SF_FORMAT_FLAC)
            fail("through a pipe only WAV, AIFF and FLAC are read as they come; save it to a file first");
        if (source->seekable && info.frames == 0)
            fail("it holds no audio");
        if (info.channels > 2)
            throw Failure(EXIT_TOO_MANY_CHANNELS,
                          said + " has " + std::to_string(info.channels) + " channels; mono and stereo only");
        stated = headerFrames(source->start, info);
    } catch (...) {
        if (file != nullptr)
            sf_close(file);
        if (source->ownsFd && source->fd >= 0)
            close(source->fd);
        delete source;
        throw;
    }
}

AudioInput::~AudioInput()
{
    sf_close(file);
    if (source->ownsFd)
        close(source->fd);
    delete source;
}

std::int32_t AudioInput::read(float* left, float* right, std::int32_t frames)
{
    const auto channels = static_cast<std::size_t>(info.channels);
    interleaved.resize(static_cast<std::size_t>(frames) * channels);
    const sf_count_t got = sf_readf_float(file, interleaved.data(), frames);
    if (source->error != 0)
        throw Failure(EXIT_BAD_INPUT, "cannot read " + (path == standardStream ? std::string("standard input") : quoted(path)) +
                                          ": " + std::strerror(source->error));
    if (got == 0 && done == 0 && frames > 0)
        throw Failure(EXIT_BAD_INPUT, "cannot read " + (path == standardStream ? std::string("standard input") : quoted(path)) +
                                          ": it holds no audio");
    // A decoder that stops before the file's end has met damage, not the
    // end of a file cut short; so has one that gave frames after it met
    // damage (a FLAC decoder skips a broken frame and goes on) and ends
    // short of the frames the header gives: a file is cut short only where
    // its bytes end.
    if (got > 0 && !damage.empty())
        framesAfterDamage = true;
    if (damage.empty() && sf_error(file) == SF_ERR_NO_ERROR) {
        damage = decoderDamage(file);
        damagedAfter = done;
    }
    const bool beforeStated = stated >= 0 && done + got < stated;
    if (got < frames && sf_error(file) != SF_ERR_NO_ERROR && !source->ended)
        throw Failure(EXIT_BAD_INPUT, "cannot read " + (path == standardStream ? std::string("standard input") : quoted(path)) +
                                          ": its audio is damaged after frame " + std::to_string(done + got) + " (" +
                                          libraryReason(sf_strerror(file)) + ")");
    if (got < frames && beforeStated && framesAfterDamage)
        throw Failure(EXIT_BAD_INPUT, "cannot read " + (path == standardStream ? std::string("standard input") : quoted(path)) +
                                          ": its audio is damaged after frame " + std::to_string(damagedAfter) + " (" +
                                          damage + ")");
    for (sf_count_t i = 0; i < got; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * channels;
        left[i] = interleaved[at];
        if (channels == 2)
            right[i] = interleaved[at + 1];
    }
    done += got;
    return static_cast<std::int32_t>(got);
}

} // namespace vesk::audition
