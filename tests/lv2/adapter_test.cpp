// The LV2 edition driven through its descriptor, as an LV2 host drives it:
// sleeping and waking, a Gated release as short at every period, ports
// connected late or never, activation, and no heap use in run.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include "lv2/module_host.h"
#include "module/pin_set.h"
#include "tests/allocation_guard.h"

extern "C" const LV2_Descriptor* lv2_descriptor(std::uint32_t index);

namespace {

using namespace vesk::lv2;

constexpr float untouched = std::numeric_limits<float>::quiet_NaN();

// The ports of one instance, with control values in volts, each control
// and list at its pin's default.
struct Ports {
    std::vector<float> audio[4];
    float controls[PORT_COUNT] = {};

    explicit Ports(std::size_t length)
    {
        for (auto& buffer : audio)
            buffer.assign(length, 0.0f);
        for (std::uint32_t port = 4; port < PORT_COUNT; ++port)
            controls[port] = std::stof(vesk::pinSet[port].defaultText);
    }
    float* data(std::uint32_t port)
    {
        return port < 4 ? audio[port].data() : &controls[port];
    }
    void markOutputs()
    {
        audio[PORT_L_OUT].assign(audio[PORT_L_OUT].size(), untouched);
        audio[PORT_R_OUT].assign(audio[PORT_R_OUT].size(), untouched);
    }
};

class Plugin {
public:
    explicit Plugin(double rate = 44100.0, const LV2_Feature* const* features = nullptr)
        : descriptor(lv2_descriptor(0))
    {
        static const LV2_Feature* const none[] = {nullptr};
        handle = descriptor->instantiate(descriptor, rate, "", features ? features : none);
    }
    ~Plugin()
    {
        if (handle != nullptr)
            descriptor->cleanup(handle);
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    void connectAll(Ports& ports)
    {
        for (std::uint32_t port = 0; port < PORT_COUNT; ++port)
            descriptor->connect_port(handle, port, ports.data(port));
    }
    void activate() { descriptor->activate(handle); }
    void run(std::uint32_t count) { descriptor->run(handle, count); }
    const ModuleHost& host() const { return *static_cast<const ModuleHost*>(handle); }

    const LV2_Descriptor* descriptor;
    LV2_Handle handle = nullptr;
};

// A burst of noise, then silence until the module stops; then one sample.
TEST(Lv2Plugin, SleepsWhenIdleAndWakesOnTheFirstNonZeroInput)
{
    constexpr std::uint32_t block = 256;
    for (float useSleep : {1.0f, 0.0f}) {
        SCOPED_TRACE(useSleep == 1.0f ? "Use Sleep Mode? Yes" : "Use Sleep Mode? No");
        Plugin plugin(4000.0); // half a second of hang time is 2000 samples
        Ports ports(block);
        ports.controls[PORT_USE_SLEEP_MODE] = useSleep;
        ports.controls[PORT_SIZE] = 0.1f; // the shortest tail
        ports.controls[PORT_DAMP] = 10.0f;
        plugin.connectAll(ports);
        plugin.activate();

        std::uint32_t seed = 1;
        for (int run = 0; run < 8; ++run) {
            for (float& sample : ports.audio[PORT_L_IN]) {
                seed = seed * 1664525u + 1013904223u;
                sample = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.01f;
            }
            ports.audio[PORT_R_IN] = ports.audio[PORT_L_IN];
            plugin.run(block);
            ASSERT_FALSE(plugin.host().asleep());
        }
        ports.audio[PORT_L_IN].assign(block, 0.0f);
        ports.audio[PORT_R_IN].assign(block, 0.0f);
        int runsToStop = 0;
        ports.markOutputs();
        for (; runsToStop < 4000 && ports.audio[PORT_L_OUT].back() != 0.0f; ++runsToStop)
            plugin.run(block);
        // After the fade, one more block (64 samples) of winding down, and
        // half a second of silence before a sleeping module is put aside.
        for (int settle = 0; settle < 10; ++settle)
            plugin.run(block);
        EXPECT_EQ(plugin.host().asleep(), useSleep == 1.0f);
        EXPECT_LT(runsToStop, 4000) << "the module never stopped";

        // Stopped (asleep, or watching its input): every output sample of every
        // run is silence, though the host left garbage in the buffers.
        for (int run = 0; run < 20; ++run) {
            ports.markOutputs();
            plugin.run(block);
            for (std::uint32_t i = 0; i < block; ++i) {
                ASSERT_EQ(ports.audio[PORT_L_OUT][i], 0.0f) << "run " << run << ", frame " << i;
                ASSERT_EQ(ports.audio[PORT_R_OUT][i], 0.0f) << "run " << run << ", frame " << i;
            }
        }

        // The first non-zero sample is heard in the same run, at its own frame:
        // the dry signal, at Mix 0 the input itself.
        ports.markOutputs();
        ports.audio[PORT_L_IN][100] = ports.audio[PORT_R_IN][100] = 0.25f;
        plugin.run(block);
        EXPECT_FALSE(plugin.host().asleep());
        EXPECT_NEAR(ports.audio[PORT_L_OUT][99], 0.0f, 1e-9f);
        EXPECT_NEAR(ports.audio[PORT_L_OUT][100], 0.25f, 1e-6f);
        EXPECT_NEAR(ports.audio[PORT_R_OUT][100], 0.25f, 1e-6f);
    }
}

// Half a second of noise with the Gate open, then silence with the Gate
// closed: 0.1 to 0.4 s after it closes a Gated room is silent where a Normal
// one still rings, at any host period.
TEST(Lv2Plugin, AGatedReleaseIsShortAtEveryHostPeriod)
{
    constexpr double rate = 44100.0;
    constexpr std::uint32_t open = 22050, length = open + 22050;
    // The output's energy from 0.1 s to 0.4 s after the gate closed.
    auto tailEnergy = [&](std::uint32_t period, float mode) {
        Plugin plugin(rate);
        Ports ports(period);
        ports.controls[PORT_MODE] = mode;
        plugin.connectAll(ports);
        plugin.activate();
        std::uint32_t seed = 5;
        double energy = 0.0;
        for (std::uint32_t at = 0; at < length; at += period) {
            ports.controls[PORT_GATE] = at < open ? 10.0f : 0.0f;
            for (std::uint32_t i = 0; i < period; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
                ports.audio[PORT_L_IN][i] = ports.audio[PORT_R_IN][i] = at + i < open ? noise : 0.0f;
            }
            plugin.run(period);
            for (std::uint32_t i = 0; i < period; ++i) {
                const std::uint32_t frame = at + i;
                if (frame >= open + 4410 && frame < open + 17640)
                    for (std::uint32_t port : {PORT_L_OUT, PORT_R_OUT})
                        energy += static_cast<double>(ports.audio[port][i]) * ports.audio[port][i];
            }
        }
        return energy;
    };
    for (std::uint32_t period : {64u, 256u, 1024u}) {
        SCOPED_TRACE("runs of " + std::to_string(period));
        const double normal = tailEnergy(period, 0.0f), gated = tailEnergy(period, 2.0f);
        ASSERT_GT(normal, 0.0);
        EXPECT_LT(10.0 * std::log10(std::max(gated, 1e-300) / normal), -30.0);
    }
}

// Every port but R In (which may be left unconnected) must have a buffer.
TEST(Lv2Plugin, RunDoesNothingWhileAPortIsUnconnected)
{
    for (std::uint32_t missing = 0; missing < PORT_COUNT; ++missing) {
        if (missing == PORT_R_IN)
            continue;
        Plugin plugin;
        Ports ports(64);
        for (std::uint32_t port = 0; port < PORT_COUNT; ++port)
            if (port != missing)
                plugin.descriptor->connect_port(plugin.handle, port, ports.data(port));
        plugin.activate();
        ports.markOutputs();
        plugin.run(64);
        if (missing != PORT_L_OUT) {
            EXPECT_TRUE(std::isnan(ports.audio[PORT_L_OUT][0])) << "port " << missing;
        }
    }
}

// How a host lays out the four audio buffers: separate, or an output in an
// input's buffer (in place), or R In connected to null (a mono host).
struct Arrangement {
    const char* name;
    int leftOut, rightOut; // the buffer each output writes: 0 L In's, 1 R In's, 2 and 3 their own
    bool mono;             // R In connected to null
};

constexpr Arrangement arrangements[] = {
    {"separate", 2, 3, false},
    {"in place on the left", 0, 3, false},
    {"in place on the right", 2, 1, false},
    {"in place on both", 0, 1, false},
    {"crossed: each output in the other side's input", 1, 0, false},
    {"R In unconnected", 2, 3, true},
    {"R In unconnected, in place on the left", 0, 3, true},
};

// A decaying stereo noise burst, then silence long enough for the module
// to fade out and sleep, at 48 kHz in runs of `period` frames, each run's
// input written into the buffers afresh as a host does: the outputs.
std::vector<float> play(const Arrangement& arrangement, bool monoMaterial, std::uint32_t period, float mode,
                        float gate)
{
    constexpr std::uint32_t length = 4 * 48000, burst = 9600;
    Plugin plugin(48000.0);
    Ports ports(period);
    // A short room.
    ports.controls[PORT_SIZE] = 2.5f;
    ports.controls[PORT_WIDTH] = 6.0f;
    ports.controls[PORT_DAMP] = 6.0f;
    ports.controls[PORT_MODE] = mode;
    ports.controls[PORT_GATE] = gate;
    const int outputs[2] = {arrangement.leftOut, arrangement.rightOut};
    for (std::uint32_t port = 0; port < PORT_COUNT; ++port) {
        float* data = ports.data(port);
        if (port == PORT_L_OUT || port == PORT_R_OUT)
            data = ports.audio[outputs[port - PORT_L_OUT]].data();
        if (port == PORT_R_IN && arrangement.mono)
            data = nullptr;
        plugin.descriptor->connect_port(plugin.handle, port, data);
    }
    plugin.activate();
    std::vector<float> heard;
    std::uint32_t seed = 3;
    for (std::uint32_t at = 0; at < length; at += period) {
        for (std::uint32_t i = 0; i < period; ++i) {
            const std::uint32_t frame = at + i;
            const float envelope = frame < burst ? 0.5f * std::exp(-4.0f * frame / burst) : 0.0f;
            for (std::uint32_t side : {PORT_L_IN, PORT_R_IN}) {
                seed = seed * 1664525u + 1013904223u;
                const float noise = envelope * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
                ports.audio[side][i] = side == PORT_R_IN && monoMaterial ? ports.audio[PORT_L_IN][i] : noise;
            }
        }
        plugin.run(period);
        for (int side = 0; side < 2; ++side)
            heard.insert(heard.end(), ports.audio[outputs[side]].begin(), ports.audio[outputs[side]].end());
    }
    return heard;
}

// Whatever the buffer arrangement, the same bits: in place as with
// separate buffers, and with R In unconnected as with both inputs fed the
// same signal; in each mode, at a host's usual periods, through the fade
// and the sleep after the burst.
TEST(Lv2Plugin, EveryBufferArrangementGivesTheSameBits)
{
    struct Setting {
        const char* name;
        float mode, gate;
    };
    const Setting settings[] = {{"Normal", 0.0f, 0.0f}, {"Freeze, gate low", 1.0f, 0.0f}, {"Gated, open", 2.0f, 10.0f}};
    for (const Setting& setting : settings)
        for (std::uint32_t period : {1024u, 100u}) {
            const std::vector<float> stereo = play(arrangements[0], false, period, setting.mode, setting.gate);
            const std::vector<float> mono = play(arrangements[0], true, period, setting.mode, setting.gate);
            for (const Arrangement& arrangement : arrangements) {
                SCOPED_TRACE(std::string(setting.name) + ", runs of " + std::to_string(period) + ", " +
                             arrangement.name);
                const std::vector<float> heard =
                    play(arrangement, arrangement.mono, period, setting.mode, setting.gate);
                const std::vector<float>& expected = arrangement.mono ? mono : stereo;
                std::size_t first = 0;
                while (first < heard.size() && std::memcmp(&heard[first], &expected[first], sizeof(float)) == 0)
                    ++first;
                EXPECT_EQ(first, heard.size()) << "first difference at sample " << first;
            }
        }
}

// What a host hears over a few runs: an impulse first, or only silence.
std::vector<float> render(Plugin& plugin, Ports& ports, std::uint32_t block, int runs,
                          bool impulse = true)
{
    std::vector<float> heard;
    for (int run = 0; run < runs; ++run) {
        ports.audio[PORT_L_IN].assign(block, 0.0f);
        ports.audio[PORT_L_IN][0] = impulse && run == 0 ? 1.0f : 0.0f;
        ports.audio[PORT_R_IN] = ports.audio[PORT_L_IN];
        plugin.run(block);
        heard.insert(heard.end(), ports.audio[PORT_L_OUT].begin(), ports.audio[PORT_L_OUT].end());
        heard.insert(heard.end(), ports.audio[PORT_R_OUT].begin(), ports.audio[PORT_R_OUT].end());
    }
    return heard;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(Lv2Plugin, ActivateStartsAfreshAndPortsMayMoveBetweenRuns)
{
    Plugin plugin;
    Ports ports(512), moved(512);
    ports.controls[PORT_SIZE] = moved.controls[PORT_SIZE] = 9.0f;
    plugin.connectAll(ports);
    plugin.activate();
    const std::vector<float> first = render(plugin, ports, 512, 12);
    if (plugin.descriptor->deactivate != nullptr)
        plugin.descriptor->deactivate(plugin.handle);

    plugin.activate();
    EXPECT_TRUE(sameBits(render(plugin, ports, 512, 12), first)) << "activate kept the old tail";

    plugin.activate();
    std::vector<float> heard = render(plugin, ports, 512, 6);
    plugin.connectAll(moved);
    const std::vector<float> rest = render(plugin, moved, 512, 6, false);
    heard.insert(heard.end(), rest.begin(), rest.end());
    EXPECT_TRUE(sameBits(heard, first)) << "the tail did not follow the ports to their new buffers";
}

// However a host splits its runs, the module hears the same calls of its
// own block length.
TEST(Lv2Plugin, LongRunsSoundTheSameAsShortOnes)
{
    const std::uint32_t first = 40 * ModuleHost::blockLength, length = first + 1000;
    Plugin whole, split;
    Ports a(length), b(length);
    whole.connectAll(a);
    split.connectAll(b);
    whole.activate();
    split.activate();
    a.audio[PORT_L_IN][0] = a.audio[PORT_R_IN][0] = 1.0f;
    b.audio[PORT_L_IN] = a.audio[PORT_L_IN];
    b.audio[PORT_R_IN] = a.audio[PORT_R_IN];
    whole.run(length);
    split.run(first);
    for (std::uint32_t port : {PORT_L_IN, PORT_R_IN, PORT_L_OUT, PORT_R_OUT})
        split.descriptor->connect_port(split.handle, port, b.data(port) + first);
    split.run(length - first);
    EXPECT_TRUE(sameBits(a.audio[PORT_L_OUT], b.audio[PORT_L_OUT]));
    EXPECT_TRUE(sameBits(a.audio[PORT_R_OUT], b.audio[PORT_R_OUT]));
}

// Inputs silent from the start, in runs of one frame, of 64 or of 1024: the
// instance asks for sleep after a block (64 samples) of held input and a
// block of winding down, is put aside once its inputs have been silent for
// half a second, and the first sample of signal wakes it with its tail.
TEST(Lv2Plugin, SilenceFromTheStartSleepsAndSignalWakesIt)
{
    for (std::uint32_t runLength : {1u, 64u, 1024u}) {
        SCOPED_TRACE("runs of " + std::to_string(runLength));
        Plugin plugin;
        Ports ports(runLength);
        plugin.connectAll(ports);
        plugin.activate();
        std::uint32_t frames = 0;
        while (!plugin.host().asleep() && frames < 44100) {
            plugin.run(runLength);
            frames += runLength;
        }
        EXPECT_TRUE(plugin.host().asleep());
        EXPECT_LE(frames, 22050u + runLength);
        ports.audio[PORT_L_IN][0] = ports.audio[PORT_R_IN][0] = 0.25f;
        plugin.run(runLength);
        EXPECT_FALSE(plugin.host().asleep());
        EXPECT_NEAR(ports.audio[PORT_L_OUT][0], 0.25f, 1e-6f); // the dry signal, at Mix 0
        // Its echoes follow, though the module, which saw the click alone,
        // asks for sleep again before the first of them arrives.
        ports.audio[PORT_L_IN][0] = ports.audio[PORT_R_IN][0] = 0.0f;
        float echo = 0.0f;
        for (std::uint32_t after = runLength; after < 4096; after += runLength) {
            plugin.run(runLength);
            if (after >= 1116)
                echo = std::max(echo, std::fabs(ports.audio[PORT_L_OUT][0]));
        }
        EXPECT_GT(echo, 1e-6f) << "the click's tail was cut";
    }
}

// After a burst, in runs of one frame (within which the module cannot see
// its input change) the tail sounds exactly as in runs of 1024 frames: the
// instance is not put aside while it still sounds.
TEST(Lv2Plugin, OneFrameRunsKeepTheTail)
{
    constexpr std::uint32_t burst = 2048, length = 16384;
    std::vector<float> heard[2];
    const std::uint32_t runLengths[2] = {1, 1024};
    for (int which = 0; which < 2; ++which) {
        Plugin plugin;
        Ports ports(length);
        ports.controls[PORT_SIZE] = 8.0f;
        std::uint32_t seed = 9;
        for (std::uint32_t i = 0; i < burst; ++i) {
            seed = seed * 1664525u + 1013904223u;
            ports.audio[PORT_L_IN][i] = ports.audio[PORT_R_IN][i] =
                (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.5f;
        }
        plugin.connectAll(ports);
        plugin.activate();
        for (std::uint32_t at = 0; at < length; at += runLengths[which]) {
            for (std::uint32_t port = 0; port < 4; ++port)
                plugin.descriptor->connect_port(plugin.handle, port, ports.data(port) + at);
            plugin.run(runLengths[which]);
        }
        heard[which] = ports.audio[PORT_L_OUT];
    }
    EXPECT_NE(heard[0].back(), 0.0f) << "the tail was cut";
    EXPECT_TRUE(sameBits(heard[0], heard[1]));
}

TEST(Lv2Plugin, RunTouchesNoHeap)
{
    if (!vesk::test::AllocationGuard::available())
        GTEST_SKIP() << "allocation functions cannot be interposed on this target";
    Plugin plugin(4000.0);
    Ports ports(128);
    plugin.connectAll(ports);
    plugin.activate();
    // Runs of no frames, shorter than the shortest call, longer than a
    // block by one, and a block's worth twice; R In null for a stretch (a
    // mono source), plugged back after.
    const std::uint32_t lengths[] = {0, 1, 2, 3, 65, 128};
    std::size_t allocations = 0;
    for (int run = 0; run < 240; ++run) {
        ports.audio[PORT_L_IN][0] = run < 10 ? 0.5f : 0.0f; // active, then asleep, then woken
        ports.controls[PORT_GATE] = run % 7 == 0 ? 10.0f : 0.0f;
        ports.controls[PORT_MODE] = static_cast<float>(run % 3);
        if (run == 150)
            ports.audio[PORT_R_IN][5] = 0.1f;
        if (run == 160 || run == 200)
            plugin.descriptor->connect_port(plugin.handle, PORT_R_IN,
                                            run == 160 ? nullptr : ports.data(PORT_R_IN));
        if (run == 180)
            ports.audio[PORT_L_IN][1] = 0.25f;
        vesk::test::AllocationGuard guard;
        plugin.run(lengths[run % 6]);
        allocations += guard.count();
    }
    EXPECT_EQ(allocations, 0u);
}

} // namespace
