/*
 * Compares what a library's ELF or PE headers claim with the file's real size, so that a damaged
 * file is refused with a readable reason before the system's loader maps it. libraryImageProblem
 * opens the file, picks the format by its first bytes and hands the Image to elfProblem or
 * peProblem, which stop at the first claim that does not fit. An empty answer means that nothing
 * was found wrong, and Library::open then goes on towards the load. A table's extent is checked
 * before its entries are read, since a read past the end answers 0 and would pass for a real
 * field.
 */
#include "library_image.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace vesk::hostkit {

namespace {

// The file's words, read little-endian where asked; a read past the end
// answers 0. Only the headers are read, whatever the file's size.
class Image {
public:
    // A file that cannot be opened or measured keeps length 0, so `has` turns down every read and
    // the null `file` is never used.
    explicit Image(const std::string& path) : file(std::fopen(path.c_str(), "rb"))
    {
        if (file != nullptr && std::fseek(file, 0, SEEK_END) == 0) {
            const long end = std::ftell(file);
            length = end > 0 ? static_cast<std::uint64_t>(end) : 0;
        }
    }
    ~Image()
    {
        if (file != nullptr)
            std::fclose(file);
    }
    // A copy would close the same FILE twice.
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    std::uint64_t size() const { return length; }
    // `at` is tested first so that length - at cannot wrap below zero.
    bool has(std::uint64_t at, std::uint64_t count) const { return at <= length && count <= length - at; }
    // Each read seeks for itself, so fields can be read in any order. `width` is at most 8, the
    // room in `bytes`.
    std::uint64_t read(std::uint64_t at, int width) const
    {
        unsigned char bytes[8] = {};
        // Where long has 32 bits, a larger offset would change in the cast, so it answers 0
        // instead.
        if (!has(at, static_cast<std::uint64_t>(width)) || at > LONG_MAX ||
            std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 ||
            std::fread(bytes, 1, static_cast<std::size_t>(width), file) != static_cast<std::size_t>(width))
            return 0;
        std::uint64_t value = 0;
        // From the last byte down, so the first ends up lowest: 7F 45 4C 46 gives 0x464C457F.
        for (int i = width - 1; i >= 0; --i)
            value = value << 8 | bytes[i];
        return value;
    }

private:
    std::FILE* file;
    std::uint64_t length = 0;
};

// A file cut short and one whose headers were overwritten look the same
// from here; ends that far past any library's size are surely damage.
std::string cutShort(const char* what, std::uint64_t end, std::uint64_t size)
{
    // Callers must pass an `end` greater than `size`; otherwise the unsigned difference wraps to a
    // huge number.
    if (end - size > (std::uint64_t{1} << 32))
        return "it is damaged: " + std::string(what) + " lie past the file's end, at byte " + std::to_string(size);
    return "it is cut short or damaged: " + std::string(what) + " end at byte " + std::to_string(end) +
           ", the file at " + std::to_string(size);
}

// Overflow-proof end of a stretch of `count` entries of `width` bytes from `at`.
std::uint64_t endOf(std::uint64_t at, std::uint64_t count, std::uint64_t width)
{
    // The product cannot wrap for the callers here: they pass 16-bit counts and entry sizes, or a
    // count of 1. The sum can, and then becomes UINT64_MAX, which is past any file's size.
    const std::uint64_t length = count * width;
    return at + length < at ? UINT64_MAX : at + length;
}

std::string elfProblem(const Image& image)
{
    const bool wide = image.read(4, 1) == 2; // ELFCLASS64
    const std::uint64_t headerSize = wide ? 64 : 52;
    if (image.read(5, 1) != 1)
        return ""; // big-endian: the loader refuses it with its own words
    if (!image.has(0, headerSize))
        return cutShort("its headers", headerSize, image.size());
    // Offsets take 8 bytes in a 64-bit file and 4 in a 32-bit one, which also moves the fields
    // after them.
    const int address = wide ? 8 : 4;
    const std::uint64_t segmentsAt = image.read(wide ? 32 : 28, address);
    const std::uint64_t sectionsAt = image.read(wide ? 40 : 32, address);
    const std::uint64_t segmentSize = image.read(wide ? 54 : 42, 2);
    const std::uint64_t segmentCount = image.read(wide ? 56 : 44, 2);
    const std::uint64_t sectionSize = image.read(wide ? 58 : 46, 2);
    const std::uint64_t sectionCount = image.read(wide ? 60 : 48, 2);
    const std::uint64_t segmentsEnd = endOf(segmentsAt, segmentCount, segmentSize);
    if (segmentsEnd > image.size())
        return cutShort("its program headers", segmentsEnd, image.size());
    for (std::uint64_t i = 0; i < segmentCount; ++i) {
        const std::uint64_t entry = segmentsAt + i * segmentSize;
        const std::uint64_t offset = image.read(entry + (wide ? 8 : 4), address);
        // The segment's length in the file, not in memory, which may be larger because the loader
        // zero-fills the rest.
        const std::uint64_t length = image.read(entry + (wide ? 32 : 16), address);
        if (endOf(offset, 1, length) > image.size())
            return cutShort("its segments", endOf(offset, 1, length), image.size());
    }
    // A file without section headers gives 0 for both place and count, so the end is 0 and passes.
    const std::uint64_t sectionsEnd = endOf(sectionsAt, sectionCount, sectionSize);
    if (sectionsEnd > image.size())
        return cutShort("its section headers", sectionsEnd, image.size());
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t entry = sectionsAt + i * sectionSize;
        const bool noBits = image.read(entry + 4, 4) == 8; // SHT_NOBITS takes no room in the file
        const std::uint64_t offset = image.read(entry + (wide ? 24 : 16), address);
        const std::uint64_t length = image.read(entry + (wide ? 32 : 20), address);
        if (!noBits && endOf(offset, 1, length) > image.size())
            return cutShort("its sections", endOf(offset, 1, length), image.size());
    }
    return "";
}

std::string peProblem(const Image& image)
{
    const std::uint64_t pe = image.read(0x3C, 4);
    // The first test covers the field that `pe` came from; 24 bytes are the signature and the file
    // header.
    if (!image.has(0, 0x40) || !image.has(pe, 24))
        return cutShort("its headers", image.has(0, 0x40) ? pe + 24 : 0x40, image.size());
    if (image.read(pe, 4) != 0x00004550)
        return ""; // an MS-DOS program, not a library: the loader says so
    const std::uint64_t sectionCount = image.read(pe + 6, 2);
    // The optional header's length varies and is given at pe + 20. With pe = 128 and a length of
    // 240, the sections' table starts at 392.
    const std::uint64_t sectionsAt = pe + 24 + image.read(pe + 20, 2);
    const std::uint64_t sectionsEnd = endOf(sectionsAt, sectionCount, 40);
    if (sectionsEnd > image.size())
        return cutShort("its section headers", sectionsEnd, image.size());
    // The image in memory: its sections and the tables the loader follows
    // (imports, exports, relocations...) must lie within it.
    const std::uint64_t optional = pe + 24;
    const bool wide = image.read(optional, 2) == 0x20B; // PE32+
    // At the same place in both forms; the directory fields below sit 16 bytes later in PE32+,
    // after four sizes that widen from 4 bytes to 8.
    const std::uint64_t imageSize = image.read(optional + 56, 4);
    const std::uint64_t directoryCount = image.read(optional + (wide ? 108 : 92), 4);
    const std::uint64_t directories = optional + (wide ? 112 : 96);
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t entry = sectionsAt + 40 * i;
        // Where the section's bytes end in the file; the test after it uses its address and size
        // in memory, which are separate fields.
        const std::uint64_t end = endOf(image.read(entry + 20, 4), 1, image.read(entry + 16, 4));
        if (end > image.size())
            return cutShort("its sections", end, image.size());
        if (endOf(image.read(entry + 12, 4), 1, image.read(entry + 8, 4)) > imageSize)
            return "it is damaged: a section lies beyond the image its header gives";
    }
    // The count is capped at 16, the number of tables named below. In PE32+ a full set ends at 112
    // + 16 * 8 = 240, so an optional header of 240 bytes just passes.
    if (endOf(directories, std::min<std::uint64_t>(directoryCount, 16), 8) > sectionsAt)
        return "it is damaged: its table of directories overlaps its sections";
    const char* const tables[16] = {"export",    "import",       "resource",  "exception", "certificate", "relocation",
                                    "debug",     "architecture", "global",    "TLS",       "load configuration",
                                    "bound import", "import address", "delay import", "runtime", "reserved"};
    constexpr std::uint64_t certificates = 4; // the one table given by its place in the file
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(directoryCount, 16); ++i) {
        const std::uint64_t at = image.read(directories + 8 * i, 4);
        const std::uint64_t end = endOf(at, 1, image.read(directories + 8 * i + 4, 4));
        // An address of 0 marks an absent table, whatever its size says.
        if (at != 0 && end > (i == certificates ? image.size() : imageSize))
            return "it is damaged: its " + std::string(tables[i]) + " table lies beyond the image its header gives";
    }
    return "";
}

} // namespace

std::string libraryImageProblem(const std::string& path)
{
    const Image image(path);
    if (image.read(0, 4) == 0x464C457F) // "\x7F" "ELF"
        return elfProblem(image);
    if (image.read(0, 2) == 0x5A4D) // "MZ"
        return peProblem(image);
    // Neither format, or too short to tell: the loader is left to give its own reason.
    return "";
}

} // namespace vesk::hostkit
