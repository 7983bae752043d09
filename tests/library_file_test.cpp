// Reads Module.sem as a host's loader does: its export directory must name the
// library and offer exactly the two entry points, and it may import from
// system DLLs only, so it loads on a machine without a compiler's runtime.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Loads a whole file into memory and reads its headers by offset, so the tests can inspect the
// library without the system loading it. Addresses inside the image are relative virtual addresses
// and must go through fileOffset() before word() or half() can read there; text() does that step
// itself. Each test builds its own reader and asserts valid() before using any other header field.
class PortableExecutable {
public:
    explicit PortableExecutable(const char* path)
    {
        std::ifstream file(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // The size test comes first because the offset at 0x3C ends at byte 0x40. A file that cannot
    // be opened leaves no bytes and so is not valid.
    bool valid() const { return bytes.size() > 0x40 && word(peOffset()) == 0x00004550; }
    std::uint32_t peOffset() const { return word(0x3C); }
    std::uint16_t machine() const { return half(peOffset() + 4); }
    std::uint16_t characteristics() const { return half(peOffset() + 22); }
    std::uint32_t optionalHeader() const { return peOffset() + 24; }
    // The 96 holds for the PE32 layout only, which the first test checks by its 0x10B. Entry 0 is
    // the exports, entry 1 the imports.
    std::uint32_t directoryRva(int index) const { return word(optionalHeader() + 96 + 8 * index); }

    // Finds the section that holds the address and rebases it: with a section at 0x1000 stored at
    // 0x400, 0x1010 gives 0x410. An address in no section gives 0, which the tests take as a
    // missing directory.
    std::uint32_t fileOffset(std::uint32_t rva) const
    {
        const std::uint32_t sections = optionalHeader() + half(peOffset() + 20);
        for (std::uint16_t i = 0; i < half(peOffset() + 6); ++i) {
            const std::uint32_t header = sections + 40u * i;
            const std::uint32_t virtualAddress = word(header + 12);
            const std::uint32_t size = std::max(word(header + 8), word(header + 16));
            if (rva >= virtualAddress && rva < virtualAddress + size)
                return rva - virtualAddress + word(header + 20);
        }
        return 0;
    }
    std::string text(std::uint32_t rva) const
    {
        return std::string(reinterpret_cast<const char*>(&bytes.at(fileOffset(rva))));
    }
    std::uint32_t word(std::uint32_t at) const
    {
        std::uint32_t v = 0;
        // Copied rather than cast, since a field's offset need not be aligned for its type.
        std::memcpy(&v, &bytes.at(at), 4);
        return v;
    }
    std::uint16_t half(std::uint32_t at) const
    {
        std::uint16_t v = 0;
        std::memcpy(&v, &bytes.at(at), 2);
        return v;
    }

private:
    std::vector<unsigned char> bytes;
};

std::string lower(std::string s)
{
    // The unsigned char parameter keeps tolower from getting a negative value.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

TEST(ModuleSemFile, IsA32BitDllNamedModuleSem)
{
    PortableExecutable pe("Module.sem");
    ASSERT_TRUE(pe.valid());
    EXPECT_EQ(pe.machine(), 0x14C) << "i386";
    EXPECT_NE(pe.characteristics() & 0x2000, 0) << "a DLL";
    EXPECT_EQ(pe.half(pe.optionalHeader()), 0x10B) << "PE32";
}

TEST(ModuleSemFile, ExportsExactlyTheTwoEntryPoints)
{
    PortableExecutable pe("Module.sem");
    ASSERT_TRUE(pe.valid());
    const std::uint32_t exports = pe.fileOffset(pe.directoryRva(0));
    ASSERT_NE(exports, 0u);
    EXPECT_EQ(pe.text(pe.word(exports + 12)), "Module.sem");
    EXPECT_EQ(pe.word(exports + 20), 2u) << "functions";
    // Asserted, not expected, because two name entries are read next.
    ASSERT_EQ(pe.word(exports + 24), 2u) << "names";
    const std::uint32_t names = pe.fileOffset(pe.word(exports + 32));
    std::set<std::string> found = {pe.text(pe.word(names)), pe.text(pe.word(names + 4))};
    EXPECT_EQ(found, (std::set<std::string>{"getModuleProperties", "makeModule"}));
}

TEST(ModuleSemFile, ImportsFromSystemLibrariesOnly)
{
    PortableExecutable pe("Module.sem");
    ASSERT_TRUE(pe.valid());
    std::uint32_t descriptor = pe.fileOffset(pe.directoryRva(1));
    ASSERT_NE(descriptor, 0u);
    std::set<std::string> imported;
    // The list has no count: a descriptor whose name address is zero ends it.
    for (; pe.word(descriptor + 12) != 0; descriptor += 20)
        imported.insert(lower(pe.text(pe.word(descriptor + 12))));
    for (const std::string& name : imported)
        EXPECT_TRUE(name == "kernel32.dll" || name == "msvcrt.dll") << name;
}

} // namespace
