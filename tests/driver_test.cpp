// The host side, driven directly: lives a host may give an instance, each
// told by what the module did (its requests) and what it played.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "host/exports.h"
#include "module/pin_set.h"
#include "tests/allocation_guard.h"

namespace vesk::test {
namespace {

using driver::Driver;
using driver::PinRole;

// The pin set's kinds as the driver's roles.
std::vector<PinRole> roles()
{
    std::vector<PinRole> of;
    for (const PinDescription& pin : pinSet)
        of.push_back(pin.kind == PinKind::audioIn    ? PinRole::signalIn
                     : pin.kind == PinKind::audioOut ? PinRole::signalOut
                     : pin.kind == PinKind::control  ? PinRole::control
                                                     : PinRole::list);
    return of;
}

// What the instance asked, frame by frame.
class Log : public driver::Observer {
public:
    const Driver* driver = nullptr;
    std::vector<std::string> heard;
    void processFunctionChanged(ProcessEntry) override { note("process function changed"); }
    void sleepRequested() override { note("sleep requested"); }

private:
    void note(const char* what)
    {
        if (driver != nullptr)
            heard.push_back(std::to_string(driver->frame()) + ": " + what);
    }
};

struct Life {
    std::vector<float> left, right;
    std::vector<std::string> heard;
};

// A burst of noise on both inputs (or none), then silence, with Size
// changed once in the silence; run in runs of `runLength` frames, the
// buffers connected anew at every run when `reconnect`, each run followed
// by one of no frames when `emptyRuns` (as LV2 hosts may ask).
constexpr std::int32_t sizeChange = 102400; // a whole number of every run length below
Life live(std::int32_t runLength, bool reconnect, bool held = true, std::int32_t burst = 3000,
          bool emptyRuns = false)
{
    constexpr std::int32_t total = 200000, blockSize = 64;
    std::vector<float> input(total, 0.0f);
    std::uint32_t seed = 3;
    for (std::int32_t i = 0; i < burst; ++i) {
        seed = seed * 1664525u + 1013904223u;
        input[static_cast<std::size_t>(i)] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    Log log;
    driver::Settings settings;
    settings.sampleRate = 4000.0f;
    settings.quietInputBeforeSleep = 2000; // half a second, as our hosts wait
    settings.blockSize = blockSize;
    settings.longestCall = blockSize;
    settings.reportHeldInputs = held;
    settings.observer = &log;
    const std::vector<PinRole> pinRoles = roles();
    auto host = Driver::open(getModuleProperties, makeModule, pinRoles.data(), PIN_SET_SIZE, settings);
    EXPECT_NE(host, nullptr);
    if (host == nullptr)
        return {};
    log.driver = host.get();
    host->setList(PIN_USE_SLEEP_MODE, 1);
    host->setControl(PIN_WIDTH, 5.0f);
    host->setControl(PIN_DAMP, 10.0f); // the shortest tail

    Life life;
    life.left.resize(total);
    life.right.resize(total);
    std::vector<float> in(input), outLeft(total), outRight(total);
    std::vector<float> spare[4];
    for (std::int32_t at = 0; at < total; at += runLength) {
        const std::int32_t count = std::min(runLength, total - at);
        // The run's stretch of the whole buffers, or fresh ones of the run's
        // own, as some hosts hand out.
        float* buffers[4] = {in.data() + at, in.data() + at, outLeft.data() + at, outRight.data() + at};
        for (int pin = 0; pin < 4; ++pin) {
            if (reconnect) {
                spare[pin].assign(buffers[pin], buffers[pin] + count);
                buffers[pin] = spare[pin].data();
            }
            host->connect(pin, buffers[pin]);
        }
        host->setControl(PIN_SIZE, at >= sizeChange ? 0.2f : 0.1f);
        host->run(count);
        if (emptyRuns)
            host->run(0);
        std::copy_n(buffers[2], count, life.left.begin() + at);
        std::copy_n(buffers[3], count, life.right.begin() + at);
    }
    life.heard = log.heard;
    return life;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// However a host splits its time into runs of whole calls, and whether it
// hands out the same buffers or new ones, the module hears the same calls:
// the same requests at the same frames, the same output. (Shorter runs make
// shorter calls, which the module hears differently; a run of no frames
// is no call, and a module would hear an empty call as silence.)
TEST(Driver, RunsSplitAnyWayGiveTheSameLife)
{
    const Life reference = live(64, false);
    ASSERT_FALSE(reference.heard.empty());
    bool slept = false;
    for (const std::string& event : reference.heard)
        slept = slept || event.find("sleep requested") != std::string::npos;
    EXPECT_TRUE(slept) << "the burst's tail ends in sleep";
    const struct {
        std::int32_t runLength;
        bool reconnect;
        bool emptyRuns = false;
    } cases[] = {{64, true},    {128, false},      {1024, true},     {4096, false},
                 {6400, true},  {64, false, true}, {1024, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("runs of " + std::to_string(c.runLength) + (c.reconnect ? ", buffers anew" : "") +
                     (c.emptyRuns ? ", each followed by a run of no frames" : ""));
        const Life life = live(c.runLength, c.reconnect, true, 3000, c.emptyRuns);
        EXPECT_EQ(life.heard, reference.heard);
        EXPECT_TRUE(sameBits(life.left, reference.left));
        EXPECT_TRUE(sameBits(life.right, reference.right));
    }
}

// Silence from the start: held inputs are reported as not streaming, so the
// instance winds down and sleeps within a few blocks; inputs that stream
// throughout never let it stop. A control that changes while it sleeps
// wakes it for one more wind-down, after which it asks again.
TEST(Driver, TheHeldInputRuleLetsSilenceSleep)
{
    const Life held = live(64, false, true, 0), streaming = live(64, false, false, 0);
    std::vector<long long> asked;
    for (const std::string& event : held.heard)
        if (event.find("sleep requested") != std::string::npos)
            asked.push_back(std::stoll(event));
    ASSERT_FALSE(asked.empty());
    EXPECT_LE(asked.front(), 3 * 64) << "a block held, a block of winding down";
    EXPECT_TRUE(streaming.heard.empty()) << streaming.heard.front();
    EXPECT_GE(asked.back(), sizeChange) << "the Size change woke it";
}

// The stand-in for sleep waits on silent inputs as long as its user says:
// an instance fed silence from its start asks within a few blocks, and is
// put aside then or once the wait is over, whichever is later.
TEST(Driver, SleepWaitsAsLongAsItsUserSays)
{
    constexpr std::int32_t call = 64;
    const auto firstAsleep = [](std::int64_t wait) {
        driver::Settings settings;
        settings.sampleRate = 4000.0f;
        settings.blockSize = call;
        settings.reportHeldInputs = true;
        settings.quietInputBeforeSleep = wait;
        const std::vector<PinRole> pinRoles = roles();
        auto host = Driver::open(getModuleProperties, makeModule, pinRoles.data(), PIN_SET_SIZE, settings);
        EXPECT_NE(host, nullptr);
        if (host == nullptr)
            return std::int64_t{-1};
        std::vector<float> buffers[4];
        for (int pin = 0; pin < 4; ++pin) {
            buffers[pin].assign(call, 0.0f);
            host->connect(pin, buffers[pin].data());
        }
        host->setList(PIN_USE_SLEEP_MODE, 1);
        for (std::int64_t at = 0; at < 100000; at += call) {
            host->run(call);
            if (host->asleep())
                return at + call;
        }
        return std::int64_t{-1};
    };
    const std::int64_t soonest = firstAsleep(0);
    ASSERT_GT(soonest, 0);
    ASSERT_LE(soonest, 4 * call);
    for (const std::int64_t wait : {std::int64_t{1000}, std::int64_t{2000}, std::int64_t{22050}}) {
        const std::int64_t asleep = firstAsleep(wait);
        EXPECT_GE(asleep, wait) << wait;
        EXPECT_LE(asleep, wait + call) << wait;
    }
}

TEST(Driver, RunTouchesNoHeap)
{
    if (!AllocationGuard::available())
        GTEST_SKIP() << "allocation functions cannot be interposed on this target";
    driver::Settings settings;
    settings.blockSize = 64;
    settings.reportHeldInputs = true;
    settings.quietInputBeforeSleep = 22050;
    const std::vector<PinRole> pinRoles = roles();
    auto host = Driver::open(getModuleProperties, makeModule, pinRoles.data(), PIN_SET_SIZE, settings);
    ASSERT_NE(host, nullptr);
    std::vector<float> buffers[4];
    for (int pin = 0; pin < 4; ++pin) {
        buffers[pin].assign(64, 0.0f);
        host->connect(pin, buffers[pin].data());
    }
    std::size_t allocations = 0;
    for (int run = 0; run < 2000; ++run) {
        buffers[0][0] = run < 10 || run == 1500 ? 0.5f : 0.0f;
        host->setControl(PIN_GATE, run % 7 == 0 ? 10.0f : 0.0f);
        host->setList(PIN_MODE, static_cast<std::int16_t>(run % 3));
        AllocationGuard guard;
        host->run(run % 2 ? 64 : 1);
        allocations += guard.count();
    }
    EXPECT_EQ(allocations, 0u);
}

ModuleRecord* VESK_CDECL makeNothing(std::int32_t, std::int32_t, HostCallback, intptr_t)
{
    return nullptr;
}

// What open refuses, and the reason it gives; sizes up to the limits open.
// A cable pulled between runs is heard as one never plugged: an input
// pulled before the first run, its buffer then null, gives the bits of one
// unplugged at open, and the module reads L In on both channels.
TEST(Driver, ACablePulledBetweenRunsIsHeardAsOneNeverPlugged)
{
    constexpr std::int32_t total = 8192, run = 256;
    std::vector<float> left(total, 0.0f), right(total, 0.0f);
    std::uint32_t seed = 5;
    for (std::int32_t i = 0; i < 2000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        left[static_cast<std::size_t>(i)] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        right[static_cast<std::size_t>(i)] = -left[static_cast<std::size_t>(i)];
    }
    const std::vector<PinRole> pinRoles = roles();
    auto render = [&](bool pulledAtOpen) {
        driver::Settings settings;
        settings.blockSize = 64;
        settings.reportHeldInputs = true;
        settings.unconnected = pulledAtOpen ? std::uint64_t{1} << PIN_RIGHT_IN : 0;
        auto host = Driver::open(getModuleProperties, makeModule, pinRoles.data(), PIN_SET_SIZE, settings);
        EXPECT_NE(host, nullptr);
        std::vector<float> out[2] = {std::vector<float>(total), std::vector<float>(total)};
        if (host == nullptr)
            return out[0];
        host->setControl(PIN_MIX, 5.0f); // wet alone: each side's own reverberation
        if (!pulledAtOpen) {
            host->connect(PIN_RIGHT_IN, right.data());
            host->run(0);
            host->setConnected(PIN_RIGHT_IN, false);
        }
        host->connect(PIN_RIGHT_IN, nullptr);
        for (std::int32_t at = 0; at < total; at += run) {
            host->connect(PIN_LEFT_IN, left.data() + at);
            host->connect(PIN_LEFT_OUT, out[0].data() + at);
            host->connect(PIN_RIGHT_OUT, out[1].data() + at);
            host->run(run);
        }
        out[0].insert(out[0].end(), out[1].begin(), out[1].end());
        return out[0];
    };
    const std::vector<float> unplugged = render(true), pulled = render(false);
    EXPECT_TRUE(sameBits(unplugged, pulled));
    float heard = 0.0f;
    for (float sample : unplugged)
        heard = std::max(heard, std::fabs(sample));
    EXPECT_GT(heard, 1e-3f) << "R In unplugged silenced the instance";
}

TEST(Driver, OpenRefusesWithItsReason)
{
    const std::vector<PinRole> fitting = roles();
    std::vector<PinRole> wrong = fitting;
    wrong[PIN_MODE] = PinRole::control; // a list pin taken for a control
    struct Case {
        const char* what;
        const std::vector<PinRole>* roles;
        std::int32_t pinCount;
        std::int32_t blockSize, longestCall;
        MakeModuleFunction make;
        driver::Refusal expected;
    };
    const Case cases[] = {
        {"fitting pins", &fitting, PIN_SET_SIZE, 1024, 0, makeModule, driver::Refusal::none},
        {"the longest call", &fitting, PIN_SET_SIZE, 64, Driver::maxCall, makeModule, driver::Refusal::none},
        {"the longest block", &fitting, PIN_SET_SIZE, Driver::maxCall, 0, makeModule, driver::Refusal::none},
        {"a list taken for a control", &wrong, PIN_SET_SIZE, 1024, 0, makeModule, driver::Refusal::pinsDoNotMatch},
        {"too many pins", &fitting, Driver::maxPins + 1, 1024, 0, makeModule, driver::Refusal::pastLimit},
        {"a negative pin count", &fitting, -1, 1024, 0, makeModule, driver::Refusal::pastLimit},
        // Five controls of this many floats wrap a 32-bit size to 16 bytes.
        {"a call that wraps a 32-bit size", &fitting, PIN_SET_SIZE, 64, 858993460, makeModule,
         driver::Refusal::pastLimit},
        {"a call past the limit", &fitting, PIN_SET_SIZE, 64, Driver::maxCall + 1, makeModule,
         driver::Refusal::pastLimit},
        {"a block past the limit", &fitting, PIN_SET_SIZE, Driver::maxCall + 1, 0, makeModule,
         driver::Refusal::pastLimit},
        {"no block", &fitting, PIN_SET_SIZE, 0, 0, makeModule, driver::Refusal::pastLimit},
        {"no instance made", &fitting, PIN_SET_SIZE, 1024, 0, makeNothing, driver::Refusal::noModule},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver::Settings settings;
        settings.blockSize = c.blockSize;
        settings.longestCall = c.longestCall;
        driver::Refusal refusal = driver::Refusal::noMemory;
        auto host = Driver::open(getModuleProperties, c.make, c.roles->data(), c.pinCount, settings, &refusal);
        EXPECT_EQ(refusal, c.expected);
        EXPECT_EQ(host != nullptr, c.expected == driver::Refusal::none);
        if (host != nullptr) {
            // The buffers of the longest call are whole.
            std::vector<float> buffer(static_cast<std::size_t>(settings.longestCall > 0 ? settings.longestCall
                                                                                        : settings.blockSize));
            for (std::int32_t pin = 0; pin < PIN_SET_SIZE; ++pin)
                host->connect(pin, buffer.data());
            host->run(static_cast<std::int32_t>(buffer.size()));
        }
        if (refusal != driver::Refusal::none) {
            EXPECT_GT(std::strlen(driver::describe(refusal)), 20u);
        }
    }
}

} // namespace
} // namespace vesk::test
