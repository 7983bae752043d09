// This module's instance as every host of ours opens it: silence from the
// start stops it computing wherever the held-input rule is on (the LV2
// edition, the page's live instance, a render that asks for held inputs),
// and never where the inputs stream throughout (vesk-audition's default).
#include <algorithm>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/exports.h"
#include "module/pin_set.h"
#include "module_hosts/module_instance.h"
#include "tests/float_bits.h"

namespace vesk::test {
namespace {

struct SleepHeard : driver::Observer {
    int requests = 0;
    void processFunctionChanged(ProcessEntry) override {}
    void sleepRequested() override { ++requests; }
};

TEST(ModuleInstance, SilenceFromTheStartStopsWhereHeldInputsAreReported)
{
    struct Case {
        const char* host;
        float rate;
        std::int32_t block, call;
        bool mono, held;
    };
    const Case cases[] = {
        {"the LV2 edition", 48000.0f, 64, 64, false, true},
        {"the page's live instance", 44100.0f, 64, 64, false, true},
        {"the page's live instance, a mono source", 44100.0f, 128, 128, true, true},
        {"a render with --input-status held, calls of a block", 44100.0f, 1024, 0, false, true},
        {"a render whose inputs stream", 44100.0f, 1024, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        SleepHeard heard;
        hosts::InstanceSettings settings;
        settings.sampleRate = c.rate;
        settings.blockSize = c.block;
        settings.longestCall = c.call;
        settings.monoInput = c.mono;
        settings.reportHeldInputs = c.held;
        settings.observer = &heard;
        const auto instance = hosts::openInstance(getModuleProperties, makeModule, settings);
        ASSERT_NE(instance, nullptr);
        hosts::SignalBuffers buffers;
        ASSERT_TRUE(buffers.connect(*instance));
        EXPECT_EQ(instance->longestCall(), c.call > 0 ? c.call : c.block);
        instance->setList(PIN_USE_SLEEP_MODE, 1);
        // A second of silence, a call at a time.
        for (std::int64_t frame = 0; frame < static_cast<std::int64_t>(c.rate); frame += instance->longestCall())
            instance->run(instance->longestCall());
        EXPECT_EQ(instance->asleep(), c.held);
        EXPECT_EQ(heard.requests > 0, c.held);
    }
}

} // namespace
} // namespace vesk::test

namespace vesk::test {
namespace {

// A material that ends in silence, and the controls it is played with.
enum class Source { pinkNoise, sine, clicks };
struct Material {
    const char* name;
    float size, width, damp, mix;
    std::int32_t inputSeconds, seconds;
    Source source = Source::pinkNoise;
    std::uint32_t seed = 17; // the noise's, for the left channel (the right's is one more)
};

constexpr float materialRate = 48000.0f;

// For the material's input seconds, then silence: stereo pink noise at
// -20 dBFS peak (by the sum of octave-spaced held random values), a sine
// of 440 Hz at -6 dBFS, or a click every 0.1 s at -3 dBFS.
std::vector<float> sourceOf(const Material& material, int channel)
{
    const auto total = static_cast<std::size_t>(material.seconds * materialRate);
    const auto frames = static_cast<std::size_t>(material.inputSeconds * materialRate);
    std::vector<float> samples(total, 0.0f);
    if (material.source == Source::sine) {
        for (std::size_t i = 0; i < frames; ++i)
            samples[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * 440.0 * static_cast<double>(i) /
                                                           materialRate));
        return samples;
    }
    if (material.source == Source::clicks) {
        for (std::size_t i = 0; i < frames; i += static_cast<std::size_t>(materialRate / 10))
            samples[i] = 0.7f;
        return samples;
    }
    std::uint32_t seed = material.seed + static_cast<std::uint32_t>(channel);
    float rows[12] = {};
    float peak = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (int r = 0; r < 12; ++r) {
            if (r == 0 || (i & ((std::size_t{1} << r) - 1)) == 0) {
                seed = seed * 1664525u + 1013904223u;
                rows[r] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            }
            sum += rows[r];
        }
        samples[i] = sum;
        peak = std::max(peak, std::fabs(sum));
    }
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] *= 0.1f / peak;
    return samples;
}

// The LV2 edition's instance (blocks and calls of 64, the held-input rule)
// playing the material in runs of the given lengths, in turn, split where
// the Gate rises a second into the silence, as a host splits a run at
// automation. Answers both outputs, interleaved.
std::vector<float> played(const Material& material, const std::vector<std::int32_t>& runs, std::int16_t mode,
                          bool sleep)
{
    const auto total = static_cast<std::int32_t>(material.seconds * materialRate);
    const auto gateFrom = static_cast<std::int32_t>((material.inputSeconds + 1) * materialRate);
    std::vector<float> input[2] = {sourceOf(material, 0), sourceOf(material, 1)};
    hosts::InstanceSettings settings;
    settings.sampleRate = materialRate;
    settings.blockSize = 64;
    settings.longestCall = 64;
    const auto instance = hosts::openInstance(getModuleProperties, makeModule, settings);
    EXPECT_NE(instance, nullptr);
    if (instance == nullptr)
        return {};
    instance->setControl(PIN_SIZE, material.size);
    instance->setControl(PIN_WIDTH, material.width);
    instance->setControl(PIN_DAMP, material.damp);
    instance->setControl(PIN_MIX, material.mix);
    instance->setList(PIN_MODE, mode);
    instance->setList(PIN_USE_SLEEP_MODE, sleep ? 1 : 0);
    std::vector<float> out[2] = {std::vector<float>(static_cast<std::size_t>(total)),
                                 std::vector<float>(static_cast<std::size_t>(total))};
    std::size_t next = 0;
    for (std::int32_t at = 0; at < total;) {
        std::int32_t count = std::min(runs[next++ % runs.size()], total - at);
        if (at < gateFrom && at + count > gateFrom)
            count = gateFrom - at;
        instance->setControl(PIN_GATE, at >= gateFrom ? 10.0f : 0.0f);
        instance->connect(PIN_LEFT_IN, input[0].data() + at);
        instance->connect(PIN_RIGHT_IN, input[1].data() + at);
        instance->connect(PIN_LEFT_OUT, out[0].data() + at);
        instance->connect(PIN_RIGHT_OUT, out[1].data() + at);
        instance->run(count);
        at += count;
    }
    std::vector<float> both;
    for (std::int32_t i = 0; i < total; ++i) {
        both.push_back(out[0][static_cast<std::size_t>(i)]);
        both.push_back(out[1][static_cast<std::size_t>(i)]);
    }
    return both;
}

struct Lengths {
    std::string name;
    std::vector<std::int32_t> runs;
    bool mixesShortRuns = false; // runs under 4 frames among longer ones
};

std::vector<Lengths> callLengths()
{
    std::vector<Lengths> lengths;
    for (std::int32_t n = 1; n <= 8; ++n)
        lengths.push_back({std::to_string(n), {n}, false});
    for (std::int32_t prime : {11, 13, 31, 61, 127, 257, 1021, 4093})
        lengths.push_back({std::to_string(prime), {prime}, false});
    // Drawn the same on every target.
    std::uint32_t seed = 44;
    auto draw = [&seed](std::int32_t most) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(most)) + 1;
    };
    Lengths random{"random 1-8192", {}}, shortOnes{"random 1-8", {}, true};
    for (int i = 0; i < 400; ++i)
        random.runs.push_back(draw(8192));
    for (int i = 0; i < 4000; ++i)
        shortOnes.runs.push_back(draw(8));
    lengths.push_back(random);
    lengths.push_back(shortOnes);
    return lengths;
}

// The frame at which two renders first differ, their length when never.
std::size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && bitsOf(a[at]) == bitsOf(b[at]))
        ++at;
    return at / 2;
}

// The level of the reference's next 0.1 s from a frame, in dB below its peak.
double levelBelowPeak(const std::vector<float>& reference, std::size_t frame)
{
    double peak = 0.0, energy = 0.0;
    for (float v : reference)
        peak = std::max(peak, static_cast<double>(std::fabs(v)));
    const std::size_t from = 2 * frame, to = std::min(reference.size(), from + 9600);
    for (std::size_t i = from; i < to; ++i)
        energy += static_cast<double>(reference[i]) * reference[i];
    const double rms = to > from ? std::sqrt(energy / static_cast<double>(to - from)) : 0.0;
    return rms > 0.0 ? 20.0 * std::log10(peak / rms) : 999.0;
}

// The frame from which a render is silent to its end.
double silentFrom(const std::vector<float>& render)
{
    std::size_t at = render.size();
    while (at > 0 && render[at - 1] == 0.0f)
        --at;
    return static_cast<double>((at + 1) / 2);
}

// However long the host's runs are, the listener hears what runs of 1024
// give: every length from 1 to 8, primes, and random lengths from 1 to 8192
// (or 8), in Normal and in Freeze (the Gate raised in the silence, holding
// the tail), with Use Sleep Mode? either way. Where the module's own stop
// decision falls inside the material, it comes at the first call whose
// samples sum to nearly zero, which depends on the calls: there the renders
// part only that deep in the tail; and so do runs under 4 frames among
// longer ones, which the module may stop in. The bounds are the worst
// found on each material, as measured; the table is the README's.
TEST(ModuleInstance, EveryCallLengthKeepsTheTailOfLongRuns)
{
    struct Case {
        Material material;
        double partsBelowDb;      // 0: the same bits throughout
        double mixedPartsBelowDb; // the same for runs that mix in short ones
    };
    const Case cases[] = {
        {{"Size 7, Width 3, Damp 4.5, Mix 2; 2 s of noise, 2 s of silence", 7.0f, 3.0f, 4.5f, 2.0f, 2, 4}, 0.0, 70.0},
        {{"Size 2.5, Width 6, Damp 6, Mix 1.5; 1 s of noise, 9 s of silence", 2.5f, 6.0f, 6.0f, 1.5f, 1, 10}, 80.0, 80.0},
        // The same room on material it was not tuned on.
        {{"the same, other noise", 2.5f, 6.0f, 6.0f, 1.5f, 1, 10, Source::pinkNoise, 3}, 89.0, 81.0},
        {{"the same, noise of a third seed", 2.5f, 6.0f, 6.0f, 1.5f, 1, 10, Source::pinkNoise, 29}, 88.0, 89.0},
        {{"the same, a sine", 2.5f, 6.0f, 6.0f, 1.5f, 1, 10, Source::sine}, 72.0, 72.0},
        {{"the same, clicks", 2.5f, 6.0f, 6.0f, 1.5f, 1, 10, Source::clicks}, 96.0, 91.0},
        {{"Size 7, Width 3, Damp 4.5, Mix 2; 2 s of a sine, 2 s of silence", 7.0f, 3.0f, 4.5f, 2.0f, 2, 4,
          Source::sine},
         0.0,
         0.0},
    };
    for (const Case& c : cases) {
        for (std::int16_t mode : {0, 1}) {
            for (bool sleep : {false, true}) {
                const std::string what = std::string(c.material.name) + (mode == 0 ? ", Normal" : ", Freeze") +
                                         ", Use Sleep Mode? " + (sleep ? "Yes" : "No");
                SCOPED_TRACE(what);
                std::printf("%s:\n", what.c_str());
                const std::vector<float> reference = played(c.material, {1024}, mode, sleep);
                for (const Lengths& lengths : callLengths()) {
                    SCOPED_TRACE("runs of " + lengths.name);
                    const std::vector<float> heard = played(c.material, lengths.runs, mode, sleep);
                    const std::size_t differs = firstDifference(heard, reference);
                    if (differs == heard.size() / 2) {
                        std::printf("  %-14s the same\n", lengths.name.c_str());
                        continue;
                    }
                    const double below = levelBelowPeak(reference, differs);
                    std::printf("  %-14s from %.3f s, %.1f dB below the peak; silent from %.3f s, runs of 1024 "
                                "from %.3f s\n",
                                lengths.name.c_str(), static_cast<double>(differs) / materialRate, below,
                                silentFrom(heard) / materialRate, silentFrom(reference) / materialRate);
                    const double allowed = lengths.mixesShortRuns ? c.mixedPartsBelowDb : c.partsBelowDb;
                    EXPECT_GT(allowed, 0.0) << "parts at frame " << differs;
                    EXPECT_GE(below, allowed) << "parts at frame " << differs;
                }
            }
        }
    }
}

} // namespace
} // namespace vesk::test

namespace vesk::test {
namespace {

constexpr float lv2Rate = 44100.0f;

// Generated material that an instance hears after silence: a burst after a
// silent start, clicks at drawn frames, bursts at drawn gaps. Each wakes an
// instance that the held-input rule has stopped, and each is short enough
// that its first echo comes after a block of silent output.
std::vector<float> wakingMaterial(int kind, std::uint32_t seed)
{
    std::vector<float> samples(static_cast<std::size_t>(3 * lv2Rate), 0.0f);
    auto draw = [&seed](std::uint32_t most) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % most;
    };
    auto noise = [&draw] { return static_cast<float>(draw(16777216u)) / 8388608.0f - 1.0f; };
    auto burst = [&](std::size_t from, std::size_t length) {
        for (std::size_t i = from; i < from + length && i < samples.size(); ++i)
            samples[i] = 0.8f * noise();
    };
    if (kind == 0)
        burst(static_cast<std::size_t>(0.417 * lv2Rate), 30);
    for (std::size_t at = draw(20000); kind == 1 && at < samples.size(); at += 1 + draw(40000))
        samples[at] = noise();
    for (std::size_t at = draw(20000); kind == 2 && at < samples.size(); at += 1 + draw(60000))
        burst(at, 1 + draw(200));
    return samples;
}

// The LV2 edition's instance (default controls) playing a mono material in
// runs drawn in turn from `runs`; both outputs, interleaved.
std::vector<float> playedMono(const std::vector<float>& input, const std::vector<std::int32_t>& runs, bool sleep)
{
    hosts::InstanceSettings settings;
    settings.sampleRate = lv2Rate;
    settings.blockSize = 64;
    settings.longestCall = 64;
    settings.monoInput = true;
    const auto instance = hosts::openInstance(getModuleProperties, makeModule, settings);
    EXPECT_NE(instance, nullptr);
    if (instance == nullptr)
        return {};
    instance->setList(PIN_USE_SLEEP_MODE, sleep ? 1 : 0);
    const auto total = static_cast<std::int32_t>(input.size());
    std::vector<float> in(input), left(input.size()), right(input.size()), both;
    std::size_t next = 0;
    for (std::int32_t at = 0; at < total;) {
        const std::int32_t count = std::min(runs[next++ % runs.size()], total - at);
        instance->connect(PIN_LEFT_IN, in.data() + at);
        instance->connect(PIN_LEFT_OUT, left.data() + at);
        instance->connect(PIN_RIGHT_OUT, right.data() + at);
        instance->run(count);
        at += count;
    }
    for (std::size_t i = 0; i < input.size(); ++i) {
        both.push_back(left[i]);
        both.push_back(right[i]);
    }
    return both;
}

// Use Sleep Mode? changes what the instance costs, never what is heard:
// material that wakes it from silence plays with its whole tail either way,
// whatever the runs' lengths, runs of no frames among them.
TEST(ModuleInstance, BothSleepSettingsSoundTheSame)
{
    std::vector<Lengths> lengths;
    for (std::int32_t n : {1, 2, 3, 4, 5, 6, 7, 8, 64, 1024})
        lengths.push_back({std::to_string(n), {n}});
    lengths.push_back({"random 0-1024", {}});
    std::uint32_t seed = 5;
    for (int i = 0; i < 600; ++i) {
        seed = seed * 1664525u + 1013904223u;
        lengths.back().runs.push_back(static_cast<std::int32_t>((seed >> 8) % 1025u));
    }
    lengths.back().runs.push_back(1); // never only empty runs
    const char* const kinds[] = {"a burst after a silent start", "clicks at drawn frames", "bursts at drawn gaps"};
    for (int kind = 0; kind < 3; ++kind) {
        for (std::uint32_t materialSeed : {1u, 2u}) {
            const std::vector<float> input = wakingMaterial(kind, materialSeed);
            for (const Lengths& runs : lengths) {
                SCOPED_TRACE(std::string(kinds[kind]) + ", seed " + std::to_string(materialSeed) + ", runs of " +
                             runs.name);
                const std::vector<float> no = playedMono(input, runs.runs, false);
                const std::vector<float> yes = playedMono(input, runs.runs, true);
                const std::size_t differs = firstDifference(no, yes);
                EXPECT_EQ(differs, input.size()) << "from frame " << differs;
                double tail = 0.0;
                for (std::size_t i = 2 * static_cast<std::size_t>(0.417 * lv2Rate + 2000); i < no.size(); ++i)
                    tail = std::max(tail, static_cast<double>(std::fabs(no[i])));
                EXPECT_GT(tail, 1e-4) << "the reverberation is heard";
            }
        }
    }
}

// A click that comes while an instance has just stopped of its own accord,
// before its host has seen its input held: heard whatever its sign, and
// with Use Sleep Mode? either way (an instance that watches its input
// wakes only for a rising left sample).
TEST(ModuleInstance, AClickJustAfterTheInstanceStoppedIsHeard)
{
    std::uint32_t seed = 11;
    for (int i = 0; i < 24; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const auto at = static_cast<std::size_t>((1.0 + 2.0 * ((seed >> 8) % 1000u) / 1000.0) * lv2Rate);
        const float click = i % 2 == 0 ? -0.5f : 0.5f;
        std::vector<float> input = wakingMaterial(0, seed);
        input[at] = click;
        for (std::int32_t run : {5, 64}) {
            SCOPED_TRACE("a click of " + std::to_string(click) + " at frame " + std::to_string(at) + ", runs of " +
                         std::to_string(run));
            for (bool sleep : {false, true}) {
                const std::vector<float> out = playedMono(input, {run}, sleep);
                ASSERT_EQ(out.size(), 2 * input.size());
                EXPECT_GE(std::fabs(out[2 * at]), 0.25f) << "Use Sleep Mode? " << sleep;
            }
            EXPECT_EQ(firstDifference(playedMono(input, {run}, false), playedMono(input, {run}, true)), input.size());
        }
    }
}

// The same click after a floor the module takes for silence but whose bits
// never hold for a block: zeros of both signs, as a gain of zero upstream
// leaves them, or noise far below hearing. The module stops of its own
// accord there as on silence, so a falling click must be heard either way.
TEST(ModuleInstance, AClickAfterAFloorThatNeverHoldsIsHeard)
{
    struct Floor {
        const char* name;
        float even, odd;
    };
    for (const Floor floor : {Floor{"zeros of both signs", 0.0f, -0.0f}, Floor{"a floor of 1e-9", 1e-9f, -1e-9f}}) {
        std::vector<float> input = wakingMaterial(0, 5);
        const auto burstEnd = static_cast<std::size_t>(0.417 * lv2Rate) + 30;
        for (std::size_t i = burstEnd; i < input.size(); ++i)
            input[i] = i % 2 == 0 ? floor.even : floor.odd;
        const auto at = static_cast<std::size_t>(2.5 * lv2Rate);
        input[at] = -0.5f;
        for (std::int32_t run : {5, 64}) {
            SCOPED_TRACE(std::string(floor.name) + ", runs of " + std::to_string(run));
            for (bool sleep : {false, true}) {
                const std::vector<float> out = playedMono(input, {run}, sleep);
                ASSERT_EQ(out.size(), 2 * input.size());
                EXPECT_GE(std::fabs(out[2 * at]), 0.25f) << "Use Sleep Mode? " << sleep;
            }
        }
    }
}

} // namespace
} // namespace vesk::test
