// The native twin of web/cost.js: the module through the host side's
// driver as web/cost.js runs the web edition (calls of 128 frames, block
// 128, 44.1 kHz, every control at the driver's 0 V, noise on both inputs;
// live play runs calls of 64), with the engine the build forces, so that
// bench/web_cost.py can hold the web edition's cost per frame to the native
// one's in one run. Prints the best
// of ROUNDS rounds of SECONDS of audio each, in ns per frame.
//   driver_bench [ROUNDS [SECONDS]]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/exports.h"
#include "module/pin_set.h"
#include "module_hosts/module_instance.h"

using namespace vesk;

namespace {

constexpr std::int32_t call = 128;
constexpr float rate = 44100.0f;

class Quiet : public driver::Observer {
    void processFunctionChanged(ProcessEntry) override {}
    void sleepRequested() override {}
};

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
    Quiet observer;
    hosts::InstanceSettings settings;
    settings.sampleRate = rate;
    settings.blockSize = call;
    settings.longestCall = call;
    settings.observer = &observer;
    driver::Refusal refusal;
    const auto instance = hosts::openInstance(getModuleProperties, makeModule, settings, &refusal);
    if (instance == nullptr) {
        std::fprintf(stderr, "driver_bench: %s\n", driver::describe(refusal));
        return 1;
    }
    // The same noise as the web edition's benchmark: one call's worth, again
    // and again.
    float buffers[4][call];
    std::uint32_t seed = 1;
    for (std::int32_t i = 0; i < call; ++i) {
        seed = seed * 1664525u + 1013904223u;
        buffers[0][i] = buffers[1][i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    for (int pin : {PIN_LEFT_IN, PIN_RIGHT_IN, PIN_LEFT_OUT, PIN_RIGHT_OUT})
        instance->connect(pin, buffers[pin]);
    const auto calls = static_cast<std::int64_t>(seconds * rate / call);
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const auto started = std::chrono::steady_clock::now();
        for (std::int64_t i = 0; i < calls; ++i)
            instance->run(call);
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
        best = std::min(best, ns / static_cast<double>(calls * call));
    }
    std::printf("%.3f\n", best);
    return 0;
}
