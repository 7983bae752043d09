/*
 * Checks a Reverberator by setting and reading its fields directly, and by running short signals
 * whose results can be worked out by hand. The state tests cover construction, update(), mute()
 * and isSilent(); the sample loop tests cover process() with impulses, silence, subnormals, shared
 * buffers and non-finite input. Parameters such as mode, width and wet take effect through
 * update(), so tests set them first and then call it. Many expected values rest on the defaults
 * checked in the first test, so a changed default or line length shows up in several tests.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "float_bits.h"
#include "reverb/reverberator.h"

namespace vesk {
namespace {

using test::bitsOf;
using test::floatFromBits;

// The engine is about 100 KB: keep it off the test's stack.
std::unique_ptr<Reverberator> makeEngine()
{
    return std::make_unique<Reverberator>();
}

// Inputs and outputs of one stereo call. Both inputs start at the given value and the outputs at
// zero; run() processes the whole block into separate output buffers, so the inputs can be read
// again afterwards.
struct Block {
    explicit Block(std::size_t n, float value = 0.0f) : left(n, value), right(n, value), outL(n), outR(n) {}
    void run(Reverberator& engine)
    {
        engine.process(left.data(), right.data(), outL.data(), outR.data(),
                       static_cast<std::int32_t>(left.size()));
    }
    std::vector<float> left, right, outL, outR;
};

bool allDelaySamplesAre(const Reverberator& engine, float value)
{
    // Comparing bits means that a -0.0f in a line does not pass for 0.0f.
    for (float sample : engine.storage)
        if (bitsOf(sample) != bitsOf(value))
            return false;
    return true;
}

TEST(ReverberatorState, ConstructionGivesTheInitialState)
{
    auto engine = makeEngine();
    EXPECT_EQ(engine->gain, 0.015f);
    EXPECT_EQ(engine->roomSize, 0.84f);
    // roomSize1, damp1, wet1 and wet2 are the values update() derives. They must already match the
    // parameters here, so that a new engine can run without a call to update().
    EXPECT_EQ(engine->roomSize1, 0.84f);
    EXPECT_EQ(engine->damp, 0.2f);
    EXPECT_EQ(engine->damp1, 0.2f);
    EXPECT_EQ(engine->wet, 1.0f);
    EXPECT_EQ(engine->wet1, 1.0f);
    EXPECT_EQ(engine->wet2, 0.0f);
    EXPECT_EQ(engine->dry, 0.0f);
    EXPECT_EQ(engine->width, 1.0f);
    EXPECT_EQ(engine->mode, 0.0f);

    // Walks through storage to prove that the lines lie back to back, left before right in each
    // pair: combL[0] at 0, combR[0] at 1116, combL[1] at 1116 + 1139 = 2255.
    const float* expectedStart = engine->storage;
    const int combLengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    for (int i = 0; i < 8; ++i) {
        for (const CombFilter* comb : {&engine->combL[i], &engine->combR[i]}) {
            EXPECT_EQ(comb->feedback, 0.84f);
            EXPECT_EQ(comb->filterStore, 0.0f);
            EXPECT_EQ(comb->damp1, 0.2f);
            EXPECT_EQ(comb->damp2, 0.8f);
            EXPECT_EQ(comb->index, 0);
            EXPECT_EQ(comb->buffer, expectedStart);
            expectedStart += comb->length;
        }
        EXPECT_EQ(engine->combL[i].length, combLengths[i]);
        // Each right line is 23 samples longer than its left one, which makes the two sides differ
        // even for equal input.
        EXPECT_EQ(engine->combR[i].length, combLengths[i] + 23);
    }
    const int allpassLengths[4] = {556, 441, 341, 225};
    for (int i = 0; i < 4; ++i) {
        for (const AllpassFilter* allpass : {&engine->allpassL[i], &engine->allpassR[i]}) {
            EXPECT_EQ(allpass->feedback, 0.5f);
            EXPECT_EQ(allpass->index, 0);
            EXPECT_EQ(allpass->buffer, expectedStart);
            expectedStart += allpass->length;
        }
        EXPECT_EQ(engine->allpassL[i].length, allpassLengths[i]);
        EXPECT_EQ(engine->allpassR[i].length, allpassLengths[i] + 23);
    }
    // The combs take 2 * 11024 + 8 * 23 = 22232 samples and the allpasses 2 * 1563 + 4 * 23 =
    // 3218, together 25450.
    EXPECT_EQ(expectedStart, engine->storage + 25450);
    EXPECT_TRUE(allDelaySamplesAre(*engine, 0.0f));
}

struct FreezeCase {
    float mode;
    bool frozen;
};

class FreezeThreshold : public ::testing::TestWithParam<FreezeCase> {};

TEST_P(FreezeThreshold, ChoosesTheRegimeAndGuardsTheTail)
{
    auto engine = makeEngine();
    // A marker inside the first comb's line, to tell whether mute() cleared it.
    engine->storage[100] = 0.25f;
    engine->mode = GetParam().mode;
    // update() must come before mute(): the expectations below are for a mode already in force.
    engine->update();
    engine->mute();
    // Frozen, the combs feed back everything undamped and take in no new signal, so the tail
    // holds. mute() must then leave it alone.
    if (GetParam().frozen) {
        EXPECT_EQ(engine->roomSize1, 1.0f);
        EXPECT_EQ(engine->damp1, 0.0f);
        EXPECT_EQ(engine->gain, 0.0f);
        EXPECT_EQ(engine->combR[7].damp2, 1.0f);
        EXPECT_EQ(engine->storage[100], 0.25f);
    } else {
        EXPECT_EQ(engine->roomSize1, 0.84f);
        EXPECT_EQ(engine->damp1, 0.2f);
        EXPECT_EQ(engine->gain, 0.015f);
        EXPECT_EQ(engine->storage[100], 0.0f);
    }
}

// 0.49999997f is the float just below 0.5, so the pair pins the threshold to the last bit. NaN
// must count as not frozen, which a plain mode >= 0.5f gives, since comparisons with NaN are
// false.
INSTANTIATE_TEST_SUITE_P(Modes, FreezeThreshold,
                         ::testing::Values(FreezeCase{0.5f, true}, FreezeCase{1.0f, true},
                                           FreezeCase{0.49999997f, false},
                                           FreezeCase{std::numeric_limits<float>::quiet_NaN(), false}));

TEST(ReverberatorState, MuteClearsLinesButKeepsStoresAndPositions)
{
    auto engine = makeEngine();
    // Longer than combL[3]'s 1356 samples, so its echo has reached the filter store by the end.
    Block noise(2000);
    test::NoiseSource source(3);
    for (std::size_t i = 0; i < noise.left.size(); ++i)
        noise.left[i] = noise.right[i] = source.next();
    noise.run(*engine);
    const float store = engine->combL[3].filterStore;
    // This line has 341 + 23 = 364 samples, so after 2000 the position is 2000 % 364 = 180, and a
    // reset to 0 would be noticed.
    const std::int32_t index = engine->allpassR[2].index;
    // If the store were zero, the check that mute() keeps it would prove nothing.
    ASSERT_NE(store, 0.0f);
    engine->mute();
    EXPECT_TRUE(allDelaySamplesAre(*engine, 0.0f));
    EXPECT_EQ(engine->combL[3].filterStore, store);
    EXPECT_EQ(engine->allpassR[2].index, index);
}

TEST(ReverberatorState, IsSilentOnlyStrictlyInsideTheBounds)
{
    const float bound = 1e-8f;
    // The nextafter values are the closest floats inside the bounds. NaN must not count as silent,
    // or a caller might stop processing on a sum that says nothing.
    const struct {
        float sum;
        bool silent;
    } cases[] = {
        {0.0f, true},
        {std::nextafter(bound, 0.0f), true},
        {-std::nextafter(bound, 0.0f), true},
        {bound, false},
        {-bound, false},
        {1.0f, false},
        {std::numeric_limits<float>::quiet_NaN(), false},
    };
    auto engine = makeEngine();
    for (const auto& c : cases) {
        engine->activitySum = c.sum;
        EXPECT_EQ(engine->isSilent(), c.silent) << c.sum;
    }
}

TEST(ReverberatorState, WidthSplitsTheWetLevel)
{
    // The values fit wet1 = wet * (1 + width) / 2 and wet2 = wet * (1 - width) / 2: width 0.5 and
    // wet 1 give 0.75 and 0.25. All are exact in binary, so the comparison can be exact.
    const struct {
        float width, wet, wet1, wet2;
    } cases[] = {
        {1.0f, 1.5f, 1.5f, 0.0f},
        {0.0f, 1.5f, 0.75f, 0.75f},
        {0.5f, 1.0f, 0.75f, 0.25f},
    };
    auto engine = makeEngine();
    for (const auto& c : cases) {
        engine->width = c.width;
        engine->wet = c.wet;
        engine->update();
        EXPECT_EQ(engine->wet1, c.wet1);
        EXPECT_EQ(engine->wet2, c.wet2);
    }
}

TEST(SampleLoop, WetNeedsUpdateButDryActsAtOnce)
{
    auto engine = makeEngine();
    Block impulse(1200);
    impulse.left[0] = impulse.right[0] = 1.0f;
    engine->wet = 3.0f; // not followed by update: the echo keeps wet1 = 1
    engine->dry = 0.5f;
    impulse.run(*engine);
    // No echo has arrived at sample 0, so this is the dry part alone: 1 * 0.5.
    EXPECT_EQ(impulse.outL[0], 0.5f);
    EXPECT_EQ(impulse.outR[0], 0.5f);
    // The input is zero again here, so only the echo is left: (1 + 1) * 0.015 = 0.03. Had wet = 3
    // taken effect, it would be 0.09.
    EXPECT_EQ(impulse.outL[1116], 0.03f);
}

TEST(SampleLoop, EmptyCountsTouchNothing)
{
    for (std::int32_t count : {0, -1, -1000}) {
        auto engine = makeEngine();
        // The stale sum must be replaced by 0 even when there is nothing to process, so that
        // isSilent() holds afterwards.
        engine->activitySum = 5.0f;
        float in = 1.0f;
        float outL = 7.0f, outR = 8.0f;
        engine->process(&in, &in, &outL, &outR, count);
        EXPECT_EQ(engine->activitySum, 0.0f);
        EXPECT_TRUE(engine->isSilent());
        EXPECT_EQ(outL, 7.0f);
        EXPECT_EQ(outR, 8.0f);
        EXPECT_EQ(engine->combL[0].index, 0);
    }
}

TEST(SampleLoop, SilenceInGivesExactSilenceOut)
{
    auto engine = makeEngine();
    // More than twice the longest line (1640), so every line wraps and reads back what was written
    // during the run.
    Block silence(4000);
    silence.run(*engine);
    for (std::size_t i = 0; i < silence.outL.size(); ++i) {
        // Zero bits rule out -0.0f as well as tiny residues.
        ASSERT_EQ(bitsOf(silence.outL[i]), 0u) << i;
        ASSERT_EQ(bitsOf(silence.outR[i]), 0u) << i;
    }
    EXPECT_EQ(bitsOf(engine->activitySum), 0u);
}

TEST(SampleLoop, FirstEchoOfAnImpulseArrivesAtTheShortestCombLength)
{
    auto engine = makeEngine();
    Block impulse(1200);
    impulse.left[0] = impulse.right[0] = 1.0f;
    impulse.run(*engine);
    for (int i = 0; i < 1116; ++i)
        ASSERT_EQ(impulse.outL[i], 0.0f) << i;
    // Both inputs are summed and scaled by the gain: (1 + 1) * 0.015 = 0.03. The right side gets
    // the same echo 23 samples later, at 1116 + 23 = 1139.
    EXPECT_EQ(impulse.outL[1116], 0.03f);
    for (int i = 0; i < 1139; ++i)
        ASSERT_EQ(impulse.outR[i], 0.0f) << i;
    EXPECT_EQ(impulse.outR[1139], 0.03f);
}

TEST(SampleLoop, SubnormalsNeverReachTheOutputOrTheState)
{
    const float subnormal = floatFromBits(1);
    const float smallestNormal = std::numeric_limits<float>::min();

    // Three ways for a subnormal to arise: read from a comb line, read from an allpass line, or
    // made by damping the filter store. Each gets its own engine, so one cannot hide another.
    auto combRead = makeEngine();
    combRead->combL[0].buffer[0] = subnormal;
    auto allpassRead = makeEngine();
    allpassRead->allpassL[3].buffer[0] = subnormal;
    auto storeUnderflow = makeEngine();
    storeUnderflow->combL[0].filterStore = smallestNormal; // × 0.2 is subnormal

    for (Reverberator* engine : {combRead.get(), allpassRead.get(), storeUnderflow.get()}) {
        // One sample is enough, since every planted value is used in the first step.
        Block silence(1);
        silence.run(*engine);
        EXPECT_EQ(bitsOf(silence.outL[0]), 0u);
        EXPECT_EQ(bitsOf(engine->combL[0].filterStore), 0u);
    }
}

TEST(SampleLoop, MonoAndInPlaceBuffersGiveTheSameResult)
{
    auto reference = makeEngine();
    auto mono = makeEngine();
    auto inPlace = makeEngine();
    test::NoiseSource source(11);
    for (int round = 0; round < 3; ++round) {
        Block block(1500);
        // Both sides get the same signal, because the mono call reads a single buffer for both and
        // could not match otherwise.
        for (std::size_t i = 0; i < block.left.size(); ++i)
            block.left[i] = block.right[i] = source.next();
        // Each call gets its own copy of the input, since the in-place one overwrites its buffers.
        std::vector<float> monoIn = block.left, monoL(1500), monoR(1500);
        std::vector<float> inL = block.left, inR = block.right;
        block.run(*reference);
        mono->process(monoIn.data(), monoIn.data(), monoL.data(), monoR.data(), 1500);
        inPlace->process(inL.data(), inR.data(), inL.data(), inR.data(), 1500);
        for (std::size_t i = 0; i < 1500; ++i) {
            ASSERT_EQ(bitsOf(monoL[i]), bitsOf(block.outL[i]));
            ASSERT_EQ(bitsOf(monoR[i]), bitsOf(block.outR[i]));
            ASSERT_EQ(bitsOf(inL[i]), bitsOf(block.outL[i]));
            ASSERT_EQ(bitsOf(inR[i]), bitsOf(block.outR[i]));
        }
    }
}

TEST(SampleLoop, OneNonFiniteInputDoesNotSilenceTheReverbForGood)
{
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        auto engine = makeEngine();
        engine->dry = 1.0f;
        // A steady 0.1 with one bad sample, on the left only.
        Block poisoned(64, 0.1f);
        poisoned.left[10] = bad;
        poisoned.run(*engine);
        EXPECT_FALSE(std::isfinite(poisoned.outL[10])) << "the dry path carries it as it is";

        // 4000 samples go round every line more than once, so a bad value left in a line or a
        // filter store would come out here.
        Block later(4000, 0.1f);
        later.run(*engine);
        for (std::size_t i = 0; i < later.outL.size(); ++i) {
            ASSERT_TRUE(std::isfinite(later.outL[i])) << i;
            ASSERT_TRUE(std::isfinite(later.outR[i])) << i;
        }
        // With dry at 1 and a constant input, the output would be exactly 0.1 if the reverb added
        // nothing.
        EXPECT_NE(later.outL[3999], 0.1f) << "the tail is still there";
    }
}

} // namespace
} // namespace vesk
