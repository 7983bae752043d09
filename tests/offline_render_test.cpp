// The offline render that vesk-audition and the web page share, driven as a
// stream the way each of them drives it: the same bits however the input's
// end is told, a summary that is the whole render's, and an automatic tail
// that ends.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/exports.h"
#include "module_hosts/comma_list.h"
#include "module_hosts/hang_time.h"
#include "module_hosts/offline_render.h"
#include "module_hosts/render_limits.h"
#include "tests/float_bits.h"

namespace vesk::test {
namespace {

struct Rendered {
    std::vector<float> left, right;
    hosts::RenderSummary summary;
    std::int64_t steps = 0;
};

// Renders `input` (interleaved stereo) call by call. With `endEarly` the
// caller says the input has ended before its last full call; otherwise the
// render learns it from a call that brings nothing.
Rendered render(const hosts::RenderSettings& settings, const std::vector<float>& input, bool endEarly)
{
    hosts::OfflineRender offline(settings);
    EXPECT_EQ(offline.open(getModuleProperties, makeModule), driver::Refusal::none);
    Rendered out;
    const std::size_t frames = input.size() / 2;
    std::size_t read = 0;
    for (;;) {
        const auto given = static_cast<std::int32_t>(std::min<std::size_t>(offline.callSize(), frames - read));
        for (std::int32_t i = 0; i < given; ++i) {
            offline.input(0)[i] = input[2 * (read + static_cast<std::size_t>(i))];
            offline.input(1)[i] = input[2 * (read + static_cast<std::size_t>(i)) + 1];
        }
        read += static_cast<std::size_t>(given);
        if (endEarly && read == frames)
            offline.endInput();
        const std::int32_t count = offline.step(given);
        if (count == 0)
            break;
        ++out.steps;
        out.left.insert(out.left.end(), offline.output(0), offline.output(0) + count);
        out.right.insert(out.right.end(), offline.output(1), offline.output(1) + count);
    }
    out.summary = offline.summary();
    return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) {
               return bitsOf(x) == bitsOf(y);
           });
}

// The same events, each at the same frame.
bool sameLife(const std::vector<hosts::LifeEvent>& a, const std::vector<hosts::LifeEvent>& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const hosts::LifeEvent& x, const hosts::LifeEvent& y) {
               return x.frame == y.frame && x.what == y.what && x.processFunction == y.processFunction;
           });
}

hosts::RenderSettings randomSettings(std::mt19937& random)
{
    hosts::RenderSettings settings;
    settings.sampleRate = 8000.0 + 1000.0 * static_cast<double>(random() % 40);
    settings.blockSize = 1 + static_cast<std::int32_t>(random() % 2048);
    settings.callSize = random() % 2 == 0 ? 0 : 1 + static_cast<std::int32_t>(random() % settings.blockSize);
    settings.pins[PIN_SIZE] = static_cast<double>(random() % 11);
    settings.pins[PIN_MIX] = static_cast<double>(random() % 11) - 5.0;
    settings.pins[PIN_MODE] = static_cast<double>(random() % 3);
    settings.pins[PIN_USE_SLEEP_MODE] = static_cast<double>(random() % 2);
    settings.gate = {{0.0, 10.0}, {0.05, 0.0}};
    if (random() % 3 == 0)
        settings.tailSeconds = 0.25 * static_cast<double>(random() % 4);
    return settings;
}

// Whether the input's end comes with its last frames or with a call that
// brings none, the render is the same, bit for bit, with the same summary:
// inputs ending at a call's edge, on random settings.
// Every comma parts two items, at either end and side by side too, so that a
// reader sees each empty item and can refuse it.
TEST(CommaList, EveryCommaPartsTwoItems)
{
    const struct {
        const char* list;
        std::vector<std::string> items;
    } cases[] = {
        {"", {""}},
        {"Normal", {"Normal"}},
        {"Normal,Freeze,Gated", {"Normal", "Freeze", "Gated"}},
        {"0:5,,1:0", {"0:5", "", "1:0"}},
        {",", {"", ""}},
        {"a, b ,", {"a", " b ", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hosts::commaItems(c.list), c.items) << "'" << c.list << "'";
}

TEST(OfflineRender, TheInputsEndIsHeardHoweverItIsTold)
{
    std::mt19937 random(4);
    int roundsWithLife = 0;
    for (int round = 0; round < 12; ++round) {
        const hosts::RenderSettings settings = randomSettings(random);
        const std::int32_t call = settings.callSize > 0 ? settings.callSize : settings.blockSize;
        const std::size_t frames = static_cast<std::size_t>(call) * (1 + random() % 8);
        NoiseSource noise(static_cast<std::uint64_t>(round));
        std::vector<float> input(2 * frames);
        for (float& v : input)
            v = 0.5f * noise.next();
        SCOPED_TRACE("round " + std::to_string(round) + ": call " + std::to_string(call));
        const Rendered told = render(settings, input, true);
        const Rendered learned = render(settings, input, false);
        EXPECT_TRUE(sameBits(told.left, learned.left));
        EXPECT_TRUE(sameBits(told.right, learned.right));
        EXPECT_EQ(told.summary.outputFrames, learned.summary.outputFrames);
        EXPECT_TRUE(sameLife(told.summary.life, learned.summary.life));
        roundsWithLife += told.summary.life.empty() ? 0 : 1;
        EXPECT_EQ(told.summary.inputFrames, static_cast<std::int64_t>(frames));
        EXPECT_EQ(learned.summary.inputFrames, static_cast<std::int64_t>(frames));
    }
    // Renders that wind down or sleep after the input: lives worth comparing.
    EXPECT_GE(roundsWithLife, 4);
}

// The summary, kept as the render goes, is that of everything it gave:
// every frame, the peak of each channel, and the samples past full scale.
TEST(OfflineRender, TheSummaryIsTheWholeRenders)
{
    std::mt19937 random(8);
    for (int round = 0; round < 6; ++round) {
        hosts::RenderSettings settings = randomSettings(random);
        settings.pins[PIN_MIX] = 5.0;
        NoiseSource noise(static_cast<std::uint64_t>(100 + round));
        std::vector<float> input(2 * (1000 + random() % 20000));
        for (float& v : input)
            v = 0.99f * noise.next();
        const Rendered r = render(settings, input, false);
        EXPECT_EQ(r.summary.outputFrames, static_cast<std::int64_t>(r.left.size()));
        const std::vector<float>* channels[] = {&r.left, &r.right};
        for (int c = 0; c < 2; ++c) {
            double peak = 0.0;
            std::uint64_t beyond = 0;
            for (float v : *channels[c]) {
                peak = std::max(peak, static_cast<double>(std::fabs(v)));
                beyond += std::fabs(v) > 1.0f;
            }
            EXPECT_EQ(r.summary.channels[c].peak, peak);
            EXPECT_EQ(r.summary.channels[c].beyondFullScale, beyond);
            EXPECT_EQ(r.summary.channels[c].nonFinite, 0u);
        }
    }
}

// A frozen room with its Gate high never falls silent: an automatic tail
// still ends, a minute after the input.
TEST(OfflineRender, AnAutomaticTailEndsAtTheLatestAfterAMinute)
{
    hosts::RenderSettings settings;
    settings.sampleRate = 8000.0;
    settings.pins[PIN_MODE] = MODE_ITEM_FREEZE;
    settings.pins[PIN_USE_SLEEP_MODE] = 0; // No
    settings.gate = {{0.01, 10.0}};
    std::vector<float> input(2 * 800, 0.5f);
    const Rendered r = render(settings, input, false);
    EXPECT_EQ(r.summary.outputFrames,
              800 + static_cast<std::int64_t>(hosts::longestAutomaticTail * settings.sampleRate));
}

// Sizes past the driver's limits are refused with its reason, before any
// memory is taken for them.
TEST(OfflineRender, SizesPastTheDriversLimitsAreRefused)
{
    for (const std::int32_t block : {0, -1, driver::Driver::maxCall + 1}) {
        hosts::RenderSettings settings;
        settings.blockSize = block;
        hosts::OfflineRender offline(settings);
        EXPECT_EQ(offline.open(getModuleProperties, makeModule), driver::Refusal::pastLimit) << block;
        EXPECT_EQ(offline.step(0), 0);
    }
}

// The hosts' half second, which the driver's sleep stand-in waits and a
// render's silence window starts from: a rate that is no rate gives none,
// and the window never less than the reverberation takes to arrive.
TEST(HangTime, HalfASecondOrNoneWhereTheRateIsNoRate)
{
    const double nan = std::nan(""), inf = INFINITY;
    const std::int64_t echo = hosts::longestEchoFrames();
    const struct {
        double rate;
        std::int64_t halfSecond, hang;
    } cases[] = {
        {44100.0, 22050, 22050}, {44100.9, 22050, 22050}, {4001.0, 2000, echo}, {768000.0, 384000, 384000},
        {0.0, 0, echo},          {-44100.0, 0, echo},     {nan, 0, echo},       {inf, 0, echo},
        {1e9, 0, echo},
    };
    ASSERT_GT(echo, 2000);
    ASSERT_LT(echo, 22050);
    for (const auto& c : cases) {
        EXPECT_EQ(hosts::halfSecondFrames(c.rate), c.halfSecond) << c.rate;
        EXPECT_EQ(hosts::hangFrames(c.rate), c.hang) << c.rate;
    }
}

} // namespace
} // namespace vesk::test
