// Nothing on the audio path may touch the heap: every process call and every
// event after open, in every state of an instance's life.
#include <limits>

#include <gtest/gtest.h>

#include "allocation_guard.h"
#include "float_bits.h"
#include "reverb_host.h"

namespace vesk::test {
namespace {

class NoAllocation : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!AllocationGuard::available())
            GTEST_SKIP() << "allocation functions cannot be interposed on this target";
    }
    MakeModuleFunction make() const { return GetParam() ? loadedLibrary().makeModule : inProcess(); }

    // Runs one call or event with the guard armed and expects no allocation.
    template <typename Action>
    void quietly(ReverbHost& host, const char* what, Action action)
    {
        host.log.clear(); // keeps its capacity: the host's own log must not allocate
        std::size_t allocations;
        {
            AllocationGuard guard;
            action();
            allocations = guard.count();
        }
        EXPECT_EQ(allocations, 0u) << what;
    }
};

TEST_P(NoAllocation, AcrossAWholeLife)
{
    HostSettings settings;
    settings.sampleRate = 2000.0f; // a short hang time
    settings.blockSize = 64;
    settings.bufferLength = 64;
    for (std::int16_t sleep : {1, 0}) {
        ReverbHost host(make(), settings);
        host.log.reserve(4096);
        host.setList(USE_SLEEP_MODE, sleep);
        NoiseSource noise(sleep);

        for (std::int32_t pin = -2; pin < 13; ++pin)
            for (std::int32_t status : {PIN_STATIC, PIN_ONE_OFF, PIN_STREAMING})
                quietly(host, "a pin status event", [&] { host.sendPinStatus(pin, status); });
        quietly(host, "other events", [&] {
            host.sendEvent(EVENT_DATA, 1, 2, 0);
            host.sendEvent(7, 1, 2, 3);
            host.moduleRecord()->eventEntry(host.moduleRecord()->object, nullptr);
        });

        const struct {
            std::int16_t mode;
            float gate, mix;
        } stretches[] = {{0, 0.0f, 0.0f},  {1, 1.0f, 0.2f},  {1, 0.0f, -0.5f}, {2, 1.0f, 0.0f},
                         {2, 0.0f, 0.0f},  {0, 0.0f, -1.0f}, {0, 0.0f, 0.4f}};
        for (const auto& stretch : stretches) {
            host.setList(MODE, stretch.mode);
            host.fill(GATE, stretch.gate);
            host.fill(MIX, stretch.mix);
            for (int call = 0; call < 10; ++call) {
                for (float& sample : host.buffer(LEFT_IN))
                    sample = noise.next();
                host.buffer(RIGHT_IN)[5] = std::numeric_limits<float>::quiet_NaN();
                quietly(host, "a processing call", [&] { host.process(0, 64); });
            }
        }
        // Silence until the instance winds down and sleeps or watches.
        host.fill(MIX, -0.49999997f);
        host.fill(LEFT_IN, 0.0f);
        host.fill(RIGHT_IN, 0.0f);
        for (int call = 0; call < 60; ++call)
            quietly(host, "a quiet call", [&] { host.process(0, call % 7 == 0 ? 0 : 64); });
        EXPECT_NE(host.processEntry(), &ReverbModule::processBlockEntry);
        host.buffer(LEFT_IN)[63] = 0.5f;
        quietly(host, "the waking call", [&] { host.process(0, 64); });
    }
}

INSTANTIATE_TEST_SUITE_P(ThroughExportsAndInProcess, NoAllocation, ::testing::Values(true, false));

TEST(AllocationGuardItself, SeesAllocationsInsideTheLoadedLibrary)
{
    if (!AllocationGuard::available())
        GTEST_SKIP() << "allocation functions cannot be interposed on this target";
    hostkit::Instance host(loadedLibrary().makeModule);
    host.log.reserve(4096); // the host's side of open allocates nothing
    host.pinCount = 11;     // a host that reports pins, so that open makes them
    std::size_t seen;
    {
        AllocationGuard guard;
        host.open(); // makes the Pin array
        seen = guard.count();
    }
    EXPECT_GE(seen, 1u);
}

} // namespace
} // namespace vesk::test
