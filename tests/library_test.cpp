// The loadable library as a host meets it: refusals, instances and audio
// through the real exports. Its description and pin table are the
// validator's Vesk-Reverb profile's to state (validate_library), but for the
// about text's first line, held here too on every library target so that a
// change of the release's number cannot move it unseen.
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "float_bits.h"
#include "reverb_host.h"

namespace vesk::test {
namespace {

// A refused request must return 0 or null and leave the caller's record as it was. The record is
// filled with a pattern beforehand, so that a partial write shows up in the comparison.
TEST(Library, RefusesUnknownTypesAndRecords)
{
    hostkit::Library& library = loadedLibrary();
    ModuleProperties props;
    std::memset(&props, 0x5A, sizeof props);
    const ModuleProperties preset = props;
    EXPECT_EQ(library.getModuleProperties(1, &props), 0);
    EXPECT_EQ(library.getModuleProperties(-1, &props), 0);
    EXPECT_EQ(std::memcmp(&props, &preset, sizeof props), 0);
    EXPECT_EQ(library.getModuleProperties(0, nullptr), 0);

    // Each call differs from the accepted (0, 1) of the next test in one argument, so each refusal
    // has a single cause.
    EXPECT_EQ(library.makeModule(0, 2, nullptr, 0), nullptr);
    EXPECT_EQ(library.makeModule(1, 1, nullptr, 0), nullptr);
}

// The about text's first line carries the module's own version text, which
// stays as it is whatever the release is numbered.
TEST(Library, AboutTextStartsWithTheModulesFixedVersionLine)
{
    ModuleProperties props{};
    ASSERT_EQ(loadedLibrary().getModuleProperties(0, &props), 1);
    ASSERT_NE(props.aboutText, nullptr);
    const char* text = props.aboutText;
    const char* lineEnd = std::strchr(text, '\n');
    ASSERT_NE(lineEnd, nullptr) << "no line break after the first line";
    EXPECT_EQ(std::string(text, lineEnd + 1), "Vesk-Reverb module v1.3.5\n");
}

// A fresh instance's record, word by word: 8, 1, the host's data, the
// instance, 0, the dispatcher, the do-nothing process entry, the event
// entry, four 0 words, 44100 and 1024.
TEST(Library, MakesInstancesWhoseRecordsTheHostCanUse)
{
    hostkit::Library& library = loadedLibrary();
    ModuleRecord* record = library.makeModule(0, 1, nullptr, 0x1234);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->headerA, 8);
    EXPECT_EQ(record->headerB, 1);
    EXPECT_EQ(record->hostData, 0x1234);
    // The instance starts with its table of virtual operations and the
    // host's callback, and the record comes right after them.
    EXPECT_EQ(static_cast<const void*>(static_cast<char*>(record->object) + 2 * sizeof(void*)),
              static_cast<const void*>(record));
    EXPECT_EQ(record->reserved0, 0);
    EXPECT_NE(record->dispatcherEntry, nullptr);
    EXPECT_NE(record->eventEntry, nullptr);
    for (intptr_t word : record->reserved1)
        EXPECT_EQ(word, 0);
    EXPECT_EQ(bitsOf(record->sampleRate), bitsOf(44100.0f));
    EXPECT_EQ(record->blockSize, 1024);
    // Before open the process entry does nothing, whatever it is given;
    // open puts the module's own in its place.
    const ProcessEntry beforeOpen = record->processEntry;
    beforeOpen(record->object, 0, 64);
    record->dispatcherEntry(record, DISPATCH_OPEN, 0, 0, nullptr, 0.0f);
    EXPECT_NE(record->processEntry, beforeOpen);
    EXPECT_EQ(record->dispatcherEntry(record, DISPATCH_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

// The impulse goes in at frame 5, and 5 + 1395 fills the 1400-frame buffer exactly. Echo times
// count from the start offset, so the last one checked, 1139, lands at frame 1144.
TEST(LibraryAudio, ImpulseEchoesAtTheCombLengthsFromTheStartOffset)
{
    HostSettings settings;
    settings.bufferLength = 1400;
    ReverbHost host(loadedLibrary().makeModule, settings);
    host.fill(MIX, 0.5f);   // wet 3, dry 0
    host.fill(WIDTH, 2.0f); // as wide as the pin allows: 0.98
    const std::int32_t start = 5;
    host.in(LEFT_IN)[start] = 1.0f;
    host.in(RIGHT_IN)[start] = 1.0f;
    host.process(start, 1395);

    // About 2.97 for a side's own echo and 0.03 for what crosses over. The results are compared
    // exactly, so these stay in single precision.
    const float wet1 = ((0.98f + 1.0f) * 0.5f) * 3.0f;
    const float wet2 = ((1.0f - 0.98f) * 0.5f) * 3.0f;
    const float* left = host.out(LEFT_OUT);
    const float* right = host.out(RIGHT_OUT);
    // With dry at 0 even the impulse's own frame must be silent, up to the first echo.
    for (std::int32_t i = 0; i < 1116; ++i)
        ASSERT_EQ(left[start + i], 0.0f) << i;
    EXPECT_EQ(left[start + 1116], 0.03f * wet1);
    EXPECT_EQ(right[start + 1116], 0.03f * wet2) << "the left echo leaks by the width";
    // The right side's own echo comes 23 samples after the left's.
    EXPECT_EQ(right[start + 1139], 0.03f * wet1);
}

TEST(LibraryAudio, BypassCopiesEveryBitAtAndBelowTheThreshold)
{
    // NaNs with payloads, a negative zero, denormals and an infinity: values that arithmetic, even
    // a gain of one, could alter.
    const float specials[] = {floatFromBits(0x7FA00001u), floatFromBits(0xFFC01234u), -0.0f,
                              floatFromBits(1), floatFromBits(0x80000005u),
                              std::numeric_limits<float>::infinity(), 0.25f, -1e30f};
    for (float mix : {-0.5f, -0.7f, -std::numeric_limits<float>::infinity()}) {
        ReverbHost host(loadedLibrary().makeModule);
        host.fill(MIX, mix);
        for (std::size_t i = 0; i < 64; ++i) {
            // The right input runs three places ahead of the left, so swapped channels would not
            // pass.
            host.in(LEFT_IN)[i] = specials[i % 8];
            host.in(RIGHT_IN)[i] = specials[(i + 3) % 8];
        }
        host.process(0, 64);
        for (std::size_t i = 0; i < 64; ++i) {
            // Compared as bits because a NaN never equals itself and -0.0 equals 0.0.
            ASSERT_EQ(bitsOf(host.out(LEFT_OUT)[i]), bitsOf(specials[i % 8])) << mix << " " << i;
            ASSERT_EQ(bitsOf(host.out(RIGHT_OUT)[i]), bitsOf(specials[(i + 3) % 8]));
        }
    }
}

TEST(LibraryAudio, JustAboveTheBypassTheDryLevelDoubles)
{
    ReverbHost host(loadedLibrary().makeModule);
    // The nearest float above -0.5, so the smallest step past the threshold that the bypass test
    // includes.
    host.fill(MIX, -0.49999997f); // clamps to exactly -0.5 in single precision: wet 0, dry 2
    NoiseSource noise(5);
    for (std::size_t i = 0; i < 64; ++i) {
        host.in(LEFT_IN)[i] = noise.next();
        host.in(RIGHT_IN)[i] = noise.next();
    }
    host.process(0, 64);
    for (std::size_t i = 0; i < 64; ++i) {
        // Exact equality is fair here: doubling a float of ordinary size does not round.
        ASSERT_EQ(host.out(LEFT_OUT)[i], 2.0f * host.in(LEFT_IN)[i]);
        ASSERT_EQ(host.out(RIGHT_OUT)[i], 2.0f * host.in(RIGHT_IN)[i]);
    }
}

} // namespace
} // namespace vesk::test
