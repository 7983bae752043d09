// The reverb module's controls, bypass and open-time settings.
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "float_bits.h"
#include "module/open_settings.h"
#include "reverb_host.h"

namespace vesk::test {
namespace {

// Sets controls on a hosted reverb module, processes a stretch of samples and then checks the
// engine's parameters or the output. The table-driven cases cover how each control is clamped and
// mapped, and a randomised run checks that the coefficients follow the parameters. Other tests
// compare two hosts, or sound before and after a bypass. The last two call the open-time helper
// functions directly, without a host. A host keeps its buffers and engine state between calls, so
// settings stay in force until a test changes them.
constexpr float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

// One control value and the engine parameters it must lead to. An expected value of NaN marks a
// parameter that the case leaves alone, since no mapping is expected to produce NaN.
struct MappingCase {
    std::int32_t pin;
    float value;
    float roomSize, width, damp, wet, dry; // NaN: not checked
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of MappingCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const MappingCase& c, std::ostream* os)
{
    *os << "pin " << c.pin << " value " << c.value;
}

class ControlMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(ControlMapping, ClampsAndMapsTheFirstSampleOfTheCall)
{
    const MappingCase& c = GetParam();
    ReverbHost host(inProcess());
    const std::int32_t start = 3;
    // The whole buffer holds 0.9 except for the sample at start. A module that read position 0, or
    // a later sample of the call, would map 0.9 and miss the expected value.
    host.fill(c.pin, 0.9f); // only position `start` may count
    host.in(c.pin)[start] = c.value;
    host.process(start, 16);
    const Reverberator& engine = host.engine();
    // The skip needs isnan, because NaN compares unequal even to itself. The values that are
    // checked must match exactly, with no tolerance.
    auto check = [](float expected, float actual, const char* what) {
        if (!std::isnan(expected)) {
            EXPECT_EQ(actual, expected) << what;
        }
    };
    check(c.roomSize, engine.roomSize, "roomSize");
    check(c.width, engine.width, "width");
    check(c.damp, engine.damp, "damp");
    check(c.wet, engine.wet, "wet");
    check(c.dry, engine.dry, "dry");
}

const float x = std::numeric_limits<float>::quiet_NaN(); // not checked

// Size is clamped to 0.01..0.98 and mapped to size * 0.28 + 0.7, so 0.5 gives 0.84 and 2.0 gives
// 0.98 * 0.28 + 0.7 = 0.9744. Damp is scaled by 0.4 and clamped at 1, not 0.98. Mix gives wet (mix
// + 0.5) * 3 and dry (0.5 - mix) * 2, so -0.25 gives 0.75 and 1.5. A NaN counts as the middle of
// the range: 0.5, or 0 for Mix.
INSTANTIATE_TEST_SUITE_P(
    Controls, ControlMapping,
    ::testing::Values(
        MappingCase{SIZE, 0.5f, 0.84f, x, x, x, x}, MappingCase{SIZE, 0.2f, 0.756f, x, x, x, x},
        MappingCase{SIZE, 0.0f, 0.7028f, x, x, x, x}, MappingCase{SIZE, -1.0f, 0.7028f, x, x, x, x},
        MappingCase{SIZE, 2.0f, 0.9744f, x, x, x, x},
        // Beyond the formula's reach: huge, infinite and NaN values.
        MappingCase{SIZE, 1e9f, 0.98f * 0.28f + 0.7f, x, x, x, x},
        MappingCase{SIZE, inf, 0.98f * 0.28f + 0.7f, x, x, x, x},
        MappingCase{SIZE, -inf, 0.01f * 0.28f + 0.7f, x, x, x, x},
        MappingCase{SIZE, nan, 0.84f, x, x, x, x},
        MappingCase{WIDTH, -3.0f, x, 0.01f, x, x, x}, MappingCase{WIDTH, 2.0f, x, 0.98f, x, x, x},
        MappingCase{WIDTH, nan, x, 0.5f, x, x, x}, MappingCase{WIDTH, -1e30f, x, 0.01f, x, x, x},
        MappingCase{DAMP, 0.0f, x, x, 0.01f * 0.4f, x, x}, MappingCase{DAMP, 5.0f, x, x, 0.4f, x, x},
        MappingCase{DAMP, nan, x, x, 0.2f, x, x}, MappingCase{DAMP, inf, x, x, 0.4f, x, x},
        MappingCase{MIX, 1.0f, x, x, x, 3.0f, 0.0f}, MappingCase{MIX, 0.0f, x, x, x, 1.5f, 1.0f},
        MappingCase{MIX, -0.25f, x, x, x, 0.75f, 1.5f},
        MappingCase{MIX, -0.49999997f, x, x, x, 0.0f, 2.0f},
        MappingCase{MIX, nan, x, x, x, 1.5f, 1.0f}, MappingCase{MIX, inf, x, x, x, 3.0f, 0.0f}));

// Inside its range each control goes through the clamp's own formula,
// (|x - lo| + S - |x - hi|) * 0.5 with S = lo + hi held as a constant of its
// own, and then through its mapping: their rounding, not a plain
// pass-through, decides the parameter.
TEST(ControlMappingRange, InRangeValuesKeepTheFormulasRounding)
{
    const struct {
        std::int32_t pin;
        float lo, hi, sum;
    } ranges[] = {
        {SIZE, 0.01f, 0.98f, 0.99f},
        {WIDTH, 0.01f, 0.98f, 0.99f},
        {DAMP, 0.01f, 1.0f, 1.01f},
        {MIX, -0.5f, 0.5f, 0.0f},
    };
    for (const auto& range : ranges) {
        for (float along : {0.003f, 0.3f, 0.77777f, 0.997f}) {
            const float v = range.lo + (range.hi - range.lo) * along;
            SCOPED_TRACE(testing::Message() << "pin " << range.pin << " value " << v);
            ReverbHost host(inProcess());
            host.fill(range.pin, v);
            host.process(0, 8);
            const float c = ((std::fabs(v - range.lo) + range.sum) - std::fabs(v - range.hi)) * 0.5f;
            const Reverberator& engine = host.engine();
            switch (range.pin) {
            case SIZE:
                EXPECT_EQ(engine.roomSize, c * 0.28f + 0.7f);
                break;
            case WIDTH:
                EXPECT_EQ(engine.width, c);
                break;
            case DAMP:
                EXPECT_EQ(engine.damp, c * 0.4f);
                break;
            default:
                EXPECT_EQ(engine.wet, c * 3.0f + 1.5f);
                EXPECT_EQ(engine.dry, (0.5f - c) * 2.0f);
                break;
            }
        }
    }
}

// The coefficients the engine holds after a call are those update() derives
// from its parameters then, whichever control moved alone or with others,
// in every mode, across bypassed calls: a call that changes one parameter
// must not find the coefficients still those of the last.
TEST(ParameterUpdate, EveryCallLeavesTheCoefficientsOfItsParameters)
{
    const std::int32_t controls[] = {SIZE, WIDTH, DAMP, MIX, GATE};
    // A second engine that never processes audio. It is given the live engine's parameters and
    // only runs update(), so its coefficients depend on nothing but those parameters.
    auto derived = std::make_unique<Reverberator>();
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        NoiseSource random(seed);
        ReverbHost host(inProcess());
        // The eight seeds run through the mode items 1, 2, 0, 1, 2, 0, 1, 2, so each mode gets at
        // least two runs.
        host.setList(MODE, static_cast<std::int16_t>(seed % 3));
        for (int call = 0; call < 200; ++call) {
            // Mostly one control at a time, now and then none or several,
            // and now and then a bypass; values from outside the ranges too.
            const std::int32_t moves = random.below(4) == 0 ? random.below(3) : 1;
            for (std::int32_t m = 0; m < moves; ++m)
                host.fill(controls[random.below(5)], random.next() * 0.7f);
            // The value stays in the Mix buffer until a later draw moves Mix, so a bypass can last
            // for several calls while the other controls go on changing.
            if (random.below(20) == 0)
                host.fill(MIX, -0.5f);
            host.process(0, 1 + random.below(64));
            const Reverberator& engine = host.engine();
            // These five are the inputs of update(); the checks below cover what it works out from
            // them.
            derived->roomSize = engine.roomSize;
            derived->damp = engine.damp;
            derived->wet = engine.wet;
            derived->width = engine.width;
            derived->mode = engine.mode;
            derived->update();
            ASSERT_EQ(bitsOf(engine.gain), bitsOf(derived->gain)) << call;
            ASSERT_EQ(bitsOf(engine.roomSize1), bitsOf(derived->roomSize1)) << call;
            ASSERT_EQ(bitsOf(engine.damp1), bitsOf(derived->damp1)) << call;
            ASSERT_EQ(bitsOf(engine.wet1), bitsOf(derived->wet1)) << call;
            ASSERT_EQ(bitsOf(engine.wet2), bitsOf(derived->wet2)) << call;
            // Every comb keeps its own copy of the feedback and damping, so a change that reached
            // the engine but missed a comb would show here. One comb of the derived engine serves
            // as the reference for all of them.
            for (int c = 0; c < Reverberator::combCount; ++c)
                for (const CombFilter* comb : {&engine.combL[c], &engine.combR[c]}) {
                    ASSERT_EQ(bitsOf(comb->feedback), bitsOf(derived->roomSize1)) << call;
                    ASSERT_EQ(bitsOf(comb->damp1), bitsOf(derived->damp1)) << call;
                    ASSERT_EQ(bitsOf(comb->damp2), bitsOf(derived->combL[0].damp2)) << call;
                }
        }
    }
}

TEST(Bypass, LeavesTheEngineParametersAlone)
{
    ReverbHost host(inProcess());
    host.fill(SIZE, 0.1f);
    host.process(0, 32);
    const float roomSize = host.engine().roomSize;
    host.fill(SIZE, 0.9f);
    host.fill(MIX, -0.5f);
    host.process(0, 32);
    // The engine must keep the room size mapped from 0.1, which is 0.728. If the bypassed call had
    // applied 0.9, it would be 0.952.
    EXPECT_EQ(host.engine().roomSize, roomSize);
}

// The first samples of silence after a mute are exactly zero for at least the
// shortest comb length; a tail that survived would sound at once.
bool tailIsGone(ReverbHost& host)
{
    // With both inputs silent the dry path adds nothing, so any sample other than zero comes from
    // the tail. The caller has to end the bypass first and needs buffers of at least 1000 samples.
    host.fill(LEFT_IN, 0.0f);
    host.fill(RIGHT_IN, 0.0f);
    host.process(0, 1000);
    for (int i = 0; i < 1000; ++i)
        if (host.out(LEFT_OUT)[i] != 0.0f || host.out(RIGHT_OUT)[i] != 0.0f)
            return false;
    return true;
}

void ringTheTail(ReverbHost& host)
{
    // Mix at 0 gives a wet level of 1.5, so the noise is processed and fills the reverberation.
    // The host needs buffers of at least 3000 samples.
    host.fill(MIX, 0.0f);
    NoiseSource noise(1);
    for (int i = 0; i < 3000; ++i)
        host.in(LEFT_IN)[i] = host.in(RIGHT_IN)[i] = noise.next();
    host.process(0, 3000);
}

// A bypass clears a ringing tail, but a frozen sound is the user's to keep.
TEST(Bypass, ClearsATailUnlessItIsFrozen)
{
    const struct {
        const char* name;
        bool frozen;
        bool tailSurvives;
    } cases[] = {
        {"processed", false, false},
        {"frozen", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostSettings settings;
        settings.bufferLength = 3000;
        ReverbHost host(inProcess(), settings);
        ringTheTail(host);
        if (c.frozen) {
            host.setList(MODE, ReverbModule::MODE_FREEZE);
            // The gate stays at 1 for the rest of the case, so the sound is still frozen when the
            // tail is checked.
            host.fill(GATE, 1.0f);
            host.process(0, 64);
        }
        host.fill(MIX, -0.5f);
        for (int call = 0; call < 3; ++call)
            host.process(0, 64);
        // The bypass has to end before listening, since a bypassed call wouldn't let a surviving
        // tail be heard.
        host.fill(MIX, 0.0f);
        EXPECT_EQ(!tailIsGone(host), c.tailSurvives);
    }
}

TEST(MonoInput, AnUnconnectedRightInputIsFedFromTheLeft)
{
    HostSettings settings;
    settings.bufferLength = 3000;
    ReverbHost mono(inProcess(), settings);
    mono.connected[RIGHT_IN] = false;
    mono.sendPinStatus(RIGHT_IN, PIN_STATIC);
    ReverbHost stereo(inProcess(), settings);
    NoiseSource noise(8);
    for (int i = 0; i < 3000; ++i) {
        mono.in(LEFT_IN)[i] = stereo.in(LEFT_IN)[i] = stereo.in(RIGHT_IN)[i] = noise.next();
        // A constant that the stereo host never receives: if the module read the unconnected
        // buffer, the outputs would no longer match bit for bit.
        mono.in(RIGHT_IN)[i] = 0.75f; // never heard
    }
    // The first mix runs the reverberation and the second bypasses it, so the left input must
    // stand in for the right on both paths.
    for (float mix : {0.2f, -0.5f}) {
        mono.fill(MIX, mix);
        stereo.fill(MIX, mix);
        mono.process(0, 3000);
        stereo.process(0, 3000);
        for (int i = 0; i < 3000; ++i) {
            ASSERT_EQ(bitsOf(mono.out(LEFT_OUT)[i]), bitsOf(stereo.out(LEFT_OUT)[i]));
            ASSERT_EQ(bitsOf(mono.out(RIGHT_OUT)[i]), bitsOf(stereo.out(RIGHT_OUT)[i]));
        }
    }
}

TEST(OpenSettings, HangTimeIsHalfTheWholeSampleRate)
{
    // The rate is cut to a whole number before halving, so 44100.9 becomes 44100 and gives 22050.
    // Halving rounds towards zero: -3 gives -1, where an arithmetic shift would give -2. Infinite
    // and huge rates stop at the 32-bit limits, so the upper one is 2147483647 / 2 = 1073741823,
    // and NaN counts as 0. A bare cast of such values to an integer is undefined in C++.
    const struct {
        float rate;
        std::int32_t hang;
    } cases[] = {
        {44100.0f, 22050},  {44100.9f, 22050}, {44101.0f, 22050}, {8001.0f, 4000},
        {192000.0f, 96000}, {-3.0f, -1},       {nan, 0},          {inf, 1073741823},
        {-inf, -1073741824}, {1e20f, 1073741823},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hangSamplesFor(c.rate), c.hang) << c.rate;
}

// A host that reports a block size below one gets the module of a block
// size of one (a Gated release of one call, a wind-down of one sample)
// rather than an infinite release step: the same bits, call for call.
TEST(OpenSettings, BlockSizesBelowOneActAsOne)
{
    auto render = [](std::int32_t blockSize) {
        HostSettings settings;
        settings.blockSize = blockSize;
        ReverbHost host(inProcess(), settings);
        host.setList(MODE, ReverbModule::MODE_GATED);
        NoiseSource noise(3);
        std::vector<std::uint32_t> heard;
        for (std::int32_t call = 0; call < 60; ++call) {
            // The gate opens for three calls in ten; the input stops for good
            // after 40 calls, so the instance winds down too.
            host.fill(GATE, call % 10 < 3 ? 0.8f : 0.0f);
            const std::int32_t n = 1 + (call * 7) % 64;
            for (std::int32_t i = 0; i < n; ++i)
                host.in(LEFT_IN)[i] = host.in(RIGHT_IN)[i] = call < 40 ? 0.5f * noise.next() : 0.0f;
            host.process(0, n);
            heard.push_back(bitsOf(host.engine().wet));
            for (std::int32_t i = 0; i < n; ++i) {
                heard.push_back(bitsOf(host.out(LEFT_OUT)[i]));
                heard.push_back(bitsOf(host.out(RIGHT_OUT)[i]));
            }
        }
        return heard;
    };
    const std::vector<std::uint32_t> one = render(1);
    for (std::uint32_t bits : one)
        ASSERT_LT(bits & 0x7F800000u, 0x7F800000u) << "only finite samples and levels";
    for (std::int32_t blockSize : {0, -5}) {
        SCOPED_TRACE(blockSize);
        EXPECT_EQ(render(blockSize), one);
    }
}

} // namespace
} // namespace vesk::test
