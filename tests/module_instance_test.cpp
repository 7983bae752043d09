// This module's instance as every host of ours opens it: silence from the
// start stops it computing wherever the held-input rule is on (the LV2
// edition, the page's live instance, a render that asks for held inputs),
// and never where the inputs stream throughout (vesk-audition's default).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/exports.h"
#include "module/pin_set.h"
#include "module_hosts/module_instance.h"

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
