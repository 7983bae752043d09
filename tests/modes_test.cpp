// How the Gate acts in Freeze and Gated mode.
#include <limits>

#include <gtest/gtest.h>

#include "float_bits.h"
#include "reverb_host.h"

namespace vesk::test {
namespace {

// Runs the module through a ReverbHost and reads the engine's mode, gain and wet level after a
// call to see what the Gate did. In Freeze mode a gate above zero puts the engine's mode at 0.5,
// and that state can outlast the Freeze setting. In Gated mode an open gate holds the full wet
// level, and a closed one lowers it a step per call. That position carries over from call to call,
// so the order and number of calls in each test are part of what it checks.
TEST(FreezeMode, FreezesExactlyWhileTheGateIsAboveZero)
{
    const struct {
        float gate;
        float mode;
    } cases[] = {{0.0f, 0.0f},
                 {1e-30f, 0.5f},
                 {-1.0f, 0.0f},
                 {5.0f, 0.5f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& c : cases) {
        ReverbHost host(inProcess());
        host.setList(MODE, ReverbModule::MODE_FREEZE);
        host.fill(GATE, c.gate);
        host.process(0, 16);
        EXPECT_EQ(host.engine().mode, c.mode) << c.gate;
    }
}

// Leaving Freeze mode with the gate at zero isn't enough to thaw the sound: the engine stays at
// mode 0.5 with its input gain at 0. Only the disconnection at the end brings back mode 0 and a
// gain of 0.015.
TEST(FreezeMode, AFreezeOutlivesTheModeUntilLInIsDisconnected)
{
    ReverbHost host(inProcess());
    host.setList(MODE, ReverbModule::MODE_FREEZE);
    host.fill(GATE, 1.0f);
    host.process(0, 16);
    for (std::int16_t mode : {ReverbModule::MODE_NORMAL, ReverbModule::MODE_GATED}) {
        host.setList(MODE, mode);
        host.fill(GATE, 0.0f);
        host.process(0, 16);
        EXPECT_EQ(host.engine().mode, 0.5f) << mode;
        EXPECT_EQ(host.engine().gain, 0.0f) << "no new input reaches the reverberation";
    }
    // The connection flag is cleared before the status is sent, and no process call follows, so
    // the engine has to be reset while the status is handled.
    host.connected[LEFT_IN] = false;
    host.sendPinStatus(LEFT_IN, PIN_STATIC);
    EXPECT_EQ(host.engine().mode, 0.0f);
    EXPECT_EQ(host.engine().gain, 0.015f);
}

// Gated mode at block size 64 with Mix 0: the mapped wet level W is 1.5.
class GatedMode : public ::testing::Test {
protected:
    GatedMode() : host(inProcess()) { host.setList(MODE, ReverbModule::MODE_GATED); }

    // Returns the wet level the call left in the engine. Each use also moves the gate state on,
    // even where the result is ignored.
    float call(float gate, std::int32_t count = 64)
    {
        host.fill(GATE, gate);
        host.process(0, count);
        return host.engine().wet;
    }
    // The expected wet level at a release position from 0 to 1, with Mix as the 0.0f. Position 0
    // gives 0.5 * 1 * 3 = 1.5 and position 0.25 gives 0.5 * 0.75 * 3 = 1.125. The tests compare
    // exactly, so the order of the operations matters.
    static float releaseLevel(float position) { return ((0.0f + 0.5f) * (1.0f - position)) * 3.0f; }

    ReverbHost host;
};

TEST_F(GatedMode, ReleasesOverOneBlockSizeOfCalls)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(call(1.0f), 1.5f);
    // The first closed call still plays at position 0, the full 1.5, and the position moves on
    // afterwards. The 64th call is at 63/64, which leaves 0.0234375.
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ(call(0.0f), releaseLevel(static_cast<float>(k) / 64.0f)) << k;
    EXPECT_EQ(call(0.0f), 0.0f) << "the 65th call ends the release";
    EXPECT_EQ(call(0.0f), 0.0f) << "the 66th is closed and resets the position";
    EXPECT_EQ(call(1.0f), 1.5f);
    EXPECT_EQ(call(0.0f), 1.5f) << "a new release starts from the top";
}

TEST_F(GatedMode, AReopenedGateResumesTheReleaseWhereItWas)
{
    call(1.0f);
    for (int k = 0; k < 10; ++k)
        call(0.0f);
    // The open calls go back to full level without moving the position, so the next closed call
    // continues at 10/64, a level of 1.265625.
    EXPECT_EQ(call(1.0f), 1.5f);
    EXPECT_EQ(call(1.0f), 1.5f);
    EXPECT_EQ(call(0.0f), releaseLevel(10.0f / 64.0f));
    EXPECT_EQ(releaseLevel(10.0f / 64.0f), 1.5f * 54.0f / 64.0f);
}

TEST_F(GatedMode, ShortCallsStillTakeABlockSizeOfCalls)
{
    call(1.0f, 32);
    int releasing = 0;
    // The first silent call ends the loop uncounted. Halving the call length leaves the count at
    // 64, because the release advances per call and not per sample.
    while (call(0.0f, 32) != 0.0f)
        ++releasing;
    EXPECT_EQ(releasing, 64);
}

TEST_F(GatedMode, ABypassedCallNeitherAdvancesNorResetsTheRelease)
{
    call(1.0f);
    call(0.0f);
    call(0.0f);
    host.fill(MIX, -0.5f);
    call(0.0f);
    host.fill(MIX, 0.0f);
    // Two closed calls used positions 0 and 1/64. The bypassed call uses none, so the next is at
    // 2/64, a level of 1.453125.
    EXPECT_EQ(call(0.0f), releaseLevel(2.0f / 64.0f));
}

TEST_F(GatedMode, OtherModesKeepTheReleaseState)
{
    call(1.0f);
    call(0.0f);
    host.setList(MODE, ReverbModule::MODE_NORMAL);
    // Normal mode gives the full level whatever the gate, and the stored position waits at 1/64
    // for the return to Gated mode.
    EXPECT_EQ(call(0.0f), 1.5f);
    host.setList(MODE, ReverbModule::MODE_GATED);
    EXPECT_EQ(call(0.0f), releaseLevel(1.0f / 64.0f));
}

TEST_F(GatedMode, ANeverOpenedGatePassesTheDrySignalOnly)
{
    NoiseSource noise(4);
    for (int i = 0; i < 4096; ++i)
        host.in(LEFT_IN)[i] = host.in(RIGHT_IN)[i] = noise.next();
    for (int c = 0; c < 40; ++c) {
        host.fill(GATE, 0.0f);
        host.process(c * 64, 64);
        ASSERT_EQ(host.engine().wet, 0.0f);
    }
    // With Mix at 0 the dry level is 1, so a wet level of 0 must leave the output equal to the
    // input, sample for sample.
    for (int i = 0; i < 40 * 64; ++i)
        ASSERT_EQ(host.out(LEFT_OUT)[i], host.in(LEFT_IN)[i]) << i;
}

TEST(GatedModeLevels, AnyPositiveGateOpensAlike)
{
    HostSettings settings;
    settings.bufferLength = 64 * 80;
    ReverbHost low(inProcess(), settings), high(inProcess(), settings);
    NoiseSource noise(9);
    for (ReverbHost* host : {&low, &high})
        host->setList(MODE, ReverbModule::MODE_GATED);
    for (int i = 0; i < 64 * 80; ++i) {
        const float v = noise.next();
        for (ReverbHost* host : {&low, &high})
            host->in(LEFT_IN)[i] = host->in(RIGHT_IN)[i] = v;
    }
    for (int c = 0; c < 80; ++c) {
        const bool open = c < 20;
        low.fill(GATE, open ? 0.1f : 0.0f);
        high.fill(GATE, open ? 5.0f : 0.0f);
        low.process(c * 64, 64);
        high.process(c * 64, 64);
    }
    // Comparing bits is stricter than comparing floats: it tells 0 from -0 and would also match
    // equal NaNs.
    for (int i = 0; i < 64 * 80; ++i)
        ASSERT_EQ(bitsOf(low.out(LEFT_OUT)[i]), bitsOf(high.out(LEFT_OUT)[i])) << i;
}

TEST(GatedModeLevels, TheReleaseLengthIsTheBlockSizeAtOpen)
{
    const struct {
        std::int32_t blockAtOpen;
        std::int32_t releasingCalls;
    } cases[] = {{16, 16}, {0, 1}, {-8, 1}};
    for (const auto& c : cases) {
        HostSettings settings;
        settings.blockSize = c.blockAtOpen;
        ReverbHost host(inProcess(), settings);
        // The release length was fixed at open. If this later size counted, the first case would
        // take 128 calls instead of 16.
        host.setBlockSize(128); // too late to matter
        host.setList(MODE, ReverbModule::MODE_GATED);
        host.fill(GATE, 1.0f);
        host.process(0, 8);
        host.fill(GATE, 0.0f);
        int releasing = 0;
        // The loop's first statement makes the first closed call, and a call counts only if it
        // left some wet level. At a length of 1, the first call is at full level and the second is
        // silent, which counts as 1.
        for (host.process(0, 8); host.engine().wet != 0.0f; host.process(0, 8))
            ++releasing;
        EXPECT_EQ(releasing, c.releasingCalls) << c.blockAtOpen;
    }
}

// An item outside the known modes must neither freeze on an open gate, so the mode stays 0, nor
// mute on a closed one, so the wet level stays 1.5.
TEST(OtherModes, UnknownItemsBehaveAsNormal)
{
    for (std::int16_t item : {3, -1, 200}) {
        ReverbHost host(inProcess());
        host.setList(MODE, item);
        host.fill(GATE, 1.0f);
        host.process(0, 16);
        EXPECT_EQ(host.engine().mode, 0.0f);
        host.fill(GATE, 0.0f);
        host.process(0, 16);
        EXPECT_EQ(host.engine().wet, 1.5f);
    }
}

} // namespace
} // namespace vesk::test
