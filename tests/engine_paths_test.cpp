// Every fast engine against the reference, bit for bit: outputs, activity
// sums and the whole engine state after every call.
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_paths.h"
#include "float_bits.h"
#include "guarded_lines.h"

namespace vesk::test {
namespace {

// Each test drives a reference Reverberator and a second one run by the engine under test with the
// same input, then compares outputs and state bit by bit. State carries over from call to call, so
// a difference in one call can also surface in later ones.
class EngineIdentity : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp keeps the test body from running, so process() is never called on
        // a CPU that lacks the instructions it needs.
        if (!GetParam().supported())
            GTEST_SKIP() << "this CPU cannot run " << GetParam().name;
    }

    // Lines are compared through the filters, wherever they live.
    static void expectSameState(const Reverberator& a, const Reverberator& b, int call)
    {
        // Bits are compared because float equality would take 0.0f and -0.0f as equal and two
        // identical NaNs as different. A failed ASSERT returns from this function only, not from
        // the test that called it.
        ASSERT_EQ(bitsOf(a.activitySum), bitsOf(b.activitySum)) << "call " << call;
        auto sameLine = [](const float* x, const float* y, int length) {
            return std::memcmp(x, y, sizeof(float) * static_cast<std::size_t>(length)) == 0;
        };
        for (int i = 0; i < Reverberator::combCount; ++i) {
            ASSERT_TRUE(sameLine(a.combL[i].buffer, b.combL[i].buffer, a.combL[i].length)) << call;
            ASSERT_TRUE(sameLine(a.combR[i].buffer, b.combR[i].buffer, a.combR[i].length)) << call;
        }
        for (int i = 0; i < Reverberator::allpassCount; ++i) {
            ASSERT_TRUE(sameLine(a.allpassL[i].buffer, b.allpassL[i].buffer, a.allpassL[i].length)) << call;
            ASSERT_TRUE(sameLine(a.allpassR[i].buffer, b.allpassR[i].buffer, a.allpassR[i].length)) << call;
        }
        for (int i = 0; i < Reverberator::combCount; ++i) {
            ASSERT_EQ(bitsOf(a.combL[i].filterStore), bitsOf(b.combL[i].filterStore)) << call;
            ASSERT_EQ(bitsOf(a.combR[i].filterStore), bitsOf(b.combR[i].filterStore)) << call;
            // Positions must agree too: equal lines with different positions would give different
            // samples on the next call.
            ASSERT_EQ(a.combL[i].index, b.combL[i].index) << call;
            ASSERT_EQ(a.combR[i].index, b.combR[i].index) << call;
        }
        for (int i = 0; i < Reverberator::allpassCount; ++i) {
            ASSERT_EQ(a.allpassL[i].index, b.allpassL[i].index) << call;
            ASSERT_EQ(a.allpassR[i].index, b.allpassR[i].index) << call;
        }
    }
};

// The order matters: the main test casts call % 4 to this type, so a new layout also needs a
// larger modulus there.
enum class Buffers { separate, mono, inPlace, monoInPlace };

float wildInput(NoiseSource& noise)
{
    // Five of the 40 draws give a special value and the other 35 give ordinary noise, so a wild
    // block stays mostly ordinary signal.
    switch (noise.below(40)) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return floatFromBits(1u + static_cast<std::uint32_t>(noise.below(1000))); // subnormal
    case 3: return -0.0f;
    // All exponent bits are set and the top mantissa bit is clear, which makes a signaling NaN;
    // the low bits vary its payload. Arithmetic that handles NaNs differently from the reference
    // can show up in the output bits.
    case 4: return floatFromBits(0x7FA00000u | static_cast<std::uint32_t>(noise.below(99))); // payload
    default: return noise.next();
    }
}

TEST_P(EngineIdentity, MatchesTheReferenceCallForCall)
{
    auto reference = std::make_unique<Reverberator>();
    auto engine = std::make_unique<Reverberator>();
    NoiseSource noise(77);
    std::vector<float> refL(4096), refR(4096), inL(4096), inR(4096), outL(4096), outR(4096),
        refOutL(4096), refOutR(4096);
    // The periods 3, 5, 7, 11, 13 and 97 share no factor, so sizes, parameters, mutes and signal
    // kinds keep meeting in new combinations.
    for (int call = 0; call < 700; ++call) {
        // Sizes from 1 to 4096, odd ones and chunk boundaries included.
        static const std::int32_t special[] = {1, 2, 3, 7, 127, 128, 129, 224, 255, 256, 257, 1023, 4096};
        // Call 6 takes a special size, call 5 a size up to 4096 and call 7 one up to 600. None may
        // exceed 4096, the length of the buffers above.
        const std::int32_t n = call % 3 == 0 ? special[noise.below(13)] : 1 + noise.below(call % 5 == 0 ? 4096 : 600);
        if (call % 11 == 0) {
            for (Reverberator* r : {reference.get(), engine.get()}) {
                // Runs from 0.7 to 1.0: call 22 has 22 % 7 = 1 and gives 0.75.
                r->roomSize = 0.7f + 0.3f * static_cast<float>(call % 7) / 6.0f;
                r->damp = static_cast<float>(call % 5) * 0.1f;
                r->width = static_cast<float>(call % 3) * 0.5f;
                r->wet = static_cast<float>(call % 4);
                r->dry = static_cast<float>(call % 2);
                // Frozen from call 11 to 21, again from 55 to 65, and so on: 0.5 is the lowest
                // mode that freezes.
                r->mode = (call / 11) % 4 == 1 ? 0.5f : 0.0f;
                r->update();
            }
        }
        // Calls 50, 147, 244 and so on. Call 147 falls in a frozen stretch (147 / 11 = 13, 13 % 4
        // = 1), where mute() leaves the lines as they are.
        if (call % 97 == 50) {
            reference->mute();
            engine->mute();
        }
        const bool wild = call % 7 == 3;
        const bool quiet = call % 13 == 0; // a long silence lets the tail reach the subnormal range
        for (std::int32_t i = 0; i < n; ++i) {
            // Quiet wins over wild: call 52 meets both conditions and is silent.
            inL[i] = quiet ? 0.0f : wild ? wildInput(noise) : noise.next();
            inR[i] = quiet ? 0.0f : wild ? wildInput(noise) : noise.next();
        }
        const Buffers buffers = static_cast<Buffers>(call % 4);
        // The copies must be taken before either engine runs, because the in-place layouts
        // overwrite their input.
        refL = inL;
        refR = inR;
        float* a = inL.data();
        float* b = buffers == Buffers::mono || buffers == Buffers::monoInPlace ? inL.data() : inR.data();
        float* ra = refL.data();
        // The reference gets the same aliasing as the engine, but within its own buffers.
        float* rb = b == a ? refL.data() : refR.data();
        float* oL = buffers == Buffers::inPlace || buffers == Buffers::monoInPlace ? inL.data() : outL.data();
        // With monoInPlace only the left output overwrites the shared input. The right one needs
        // its own buffer, or the two outputs would land on each other.
        float* oR = buffers == Buffers::inPlace ? inR.data() : outR.data();
        float* roL = oL == inL.data() ? refL.data() : refOutL.data();
        float* roR = oR == inR.data() ? refR.data() : refOutR.data();

        processReference(*reference, ra, rb, roL, roR, n);
        GetParam().process(*engine, a, b, oL, oR, n);
        for (std::int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(bitsOf(oL[i]), bitsOf(roL[i])) << "call " << call << " sample " << i;
            ASSERT_EQ(bitsOf(oR[i]), bitsOf(roR[i])) << "call " << call << " sample " << i;
        }
        expectSameState(*reference, *engine, call);
    }
}

// The position and length of line k of an engine: the combs, then the allpasses.
struct LinePlace {
    int index;
    int length;
};
// With 8 combs and 4 allpasses a side this is 24 lines.
constexpr int lineCount = 2 * (Reverberator::combCount + Reverberator::allpassCount);

LinePlace linePlace(const Reverberator& r, int k)
{
    const int c = Reverberator::combCount;
    // Even k is left and odd k is right. With 8 combs a side, k = 5 is combR[2] and k = 17 is
    // allpassR[0], from (17 - 16) / 2.
    if (k < 2 * c) {
        const CombFilter& comb = k % 2 ? r.combR[k / 2] : r.combL[k / 2];
        return {comb.index, comb.length};
    }
    const AllpassFilter& allpass = k % 2 ? r.allpassR[(k - 2 * c) / 2] : r.allpassL[(k - 2 * c) / 2];
    return {allpass.index, allpass.length};
}

// Stretches that end 1 to 7 samples short of a whole vector past a line's
// end, on every line, with each line against an inaccessible page: a vector
// load or store that strays past a line's end (or before its start) faults.
TEST_P(EngineIdentity, StaysInsideEveryLine)
{
    for (GuardedLines::Edge edge : {GuardedLines::Edge::end, GuardedLines::Edge::start}) {
        auto reference = std::make_unique<Reverberator>();
        auto engine = std::make_unique<Reverberator>();
        // Only the engine under test has guarded lines. The guard is declared after the engine, so
        // it is destroyed first, while the engine still exists.
        const GuardedLines guard(*engine, edge);
        NoiseSource noise(5);
        // Room for the longest advance, which is one less than the longest line: 1640 - 1 samples.
        std::vector<float> inL(2048), inR(2048), outL(2048), outR(2048), refL(2048), refR(2048);
        int call = 0;
        auto run = [&](std::int32_t n) {
            for (std::int32_t i = 0; i < n; ++i) {
                inL[i] = noise.next();
                inR[i] = noise.next();
            }
            processReference(*reference, inL.data(), inR.data(), refL.data(), refR.data(), n);
            GetParam().process(*engine, inL.data(), inR.data(), outL.data(), outR.data(), n);
            ASSERT_EQ(std::memcmp(outL.data(), refL.data(), sizeof(float) * n), 0) << call;
            ASSERT_EQ(std::memcmp(outR.data(), refR.data(), sizeof(float) * n), 0) << call;
            expectSameState(*reference, *engine, call++);
        };
        for (int line = 0; line < lineCount; ++line)
            for (int shortOfEnd = 1; shortOfEnd < 8; ++shortOfEnd) {
                // Brings this line's position to `shortOfEnd` samples before its end.
                const LinePlace place = linePlace(*reference, line);
                // The second % keeps the result from 0 to length - 1 when the target lies behind
                // the position. With length 1116, position 1115 and shortOfEnd 7, the difference
                // is -6, so 1110 samples lead round to position 1109.
                const int advance = ((place.length - shortOfEnd - place.index) % place.length + place.length) % place.length;
                if (advance > 0)
                    run(advance);
                // Lands exactly on the line's end, so its position wraps to 0 before the next
                // round.
                run(shortOfEnd);
            }
    }
}

TEST_P(EngineIdentity, FallsBackWhenCombCoefficientsDiffer)
{
    // update() never does any of this: one coefficient of one comb set apart.
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*setApart)(Reverberator&);
    };
    const Case cases[] = {
        {"feedback of a right comb", [](Reverberator& r) { r.combR[5].feedback = 0.9f; }},
        {"damp1 of a left comb", [](Reverberator& r) { r.combL[3].damp1 = 0.5f; }},
        {"damp2 of the last comb", [](Reverberator& r) { r.combR[7].damp2 = 0.6f; }},
    };
    NoiseSource noise(3);
    // One input serves both sides and is never written to, so each case gets the same signal. 3000
    // samples exceed the longest line, so every comb reads back what it stored.
    std::vector<float> in(3000), outL(3000), outR(3000), refL(3000), refR(3000);
    for (float& v : in)
        v = noise.next();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto reference = std::make_unique<Reverberator>();
        auto engine = std::make_unique<Reverberator>();
        // Both get the same change, and update() is not called afterwards, as it would give the
        // combs equal coefficients again.
        for (Reverberator* r : {reference.get(), engine.get()}) {
            c.setApart(*r);
            r->combL[2].filterStore = floatFromBits(7); // already subnormal
        }
        processReference(*reference, in.data(), in.data(), refL.data(), refR.data(), 3000);
        GetParam().process(*engine, in.data(), in.data(), outL.data(), outR.data(), 3000);
        EXPECT_EQ(std::memcmp(outL.data(), refL.data(), sizeof(float) * 3000), 0);
        EXPECT_EQ(std::memcmp(outR.data(), refR.data(), sizeof(float) * 3000), 0);
        expectSameState(*reference, *engine, 0);
    }
}

TEST_P(EngineIdentity, StoresThatUnderflowAreFlushedTheSameWay)
{
    auto reference = std::make_unique<Reverberator>();
    auto engine = std::make_unique<Reverberator>();
    for (Reverberator* r : {reference.get(), engine.get()}) {
        // With damp1 at 0.2, a store of 3e-38 keeps 6e-39, already below the smallest normal float
        // (about 1.18e-38). The largest, 2.4e-37, keeps 4.8e-38 and gets there one step later. The
        // right side covers negative values.
        for (int i = 0; i < Reverberator::combCount; ++i) {
            // Normal now, subnormal after a step or two of damping.
            r->combL[i].filterStore = 3e-38f * static_cast<float>(i + 1);
            r->combR[i].filterStore = -2e-38f * static_cast<float>(i + 1);
        }
        // Every fifth sample is set, with alternating signs: index 0 gets -4e-38, 5 gets 1e-37, 10
        // gets -4e-38. Both are still normal, so they become subnormal only through the engines'
        // own arithmetic.
        for (int i = 0; i < Reverberator::storageLength; i += 5)
            r->storage[i] = (i % 2 ? 1e-37f : -4e-38f);
    }
    std::vector<float> silence(2000, 0.0f), outL(2000), outR(2000), refL(2000), refR(2000);
    // The state runs on through the three calls, 2000 samples in all, so even the longest line
    // wraps.
    for (std::int32_t n : {100, 300, 1600}) {
        processReference(*reference, silence.data(), silence.data(), refL.data(), refR.data(), n);
        GetParam().process(*engine, silence.data(), silence.data(), outL.data(), outR.data(), n);
        EXPECT_EQ(std::memcmp(outL.data(), refL.data(), sizeof(float) * n), 0);
        EXPECT_EQ(std::memcmp(outR.data(), refR.data(), sizeof(float) * n), 0);
        expectSameState(*reference, *engine, n);
    }
}

TEST_P(EngineIdentity, EmptyCallsTouchNothing)
{
    auto engine = std::make_unique<Reverberator>();
    // A nonzero start shows that a count of zero or less still resets the sum, while the sample,
    // being input and output at once, must keep its value.
    engine->activitySum = 3.0f;
    float sample = 5.0f;
    GetParam().process(*engine, &sample, &sample, &sample, &sample, 0);
    GetParam().process(*engine, &sample, &sample, &sample, &sample, -3);
    EXPECT_EQ(engine->activitySum, 0.0f);
    EXPECT_EQ(sample, 5.0f);
}

// The build names its engines (the VESK_ENGINE choices, the benchmark copies)
// in one list, the code in one table: they must be the same, in order.
TEST(EngineList, TheTableIsTheBuildsList)
{
    std::string names;
    // The comma goes before each name but the first, so the result has none at the end.
    for (const Engine& engine : engines)
        names += (names.empty() ? "" : ",") + std::string(engine.name);
    EXPECT_EQ(names, VESK_ENGINE_NAMES);
}

// The engine's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Engines, EngineIdentity, ::testing::ValuesIn(enginesBesideTheReference()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vesk::test
