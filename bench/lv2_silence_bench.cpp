// What an LV2 instance costs fed silence from the start against one fed
// noise, through the plug-in's descriptor as an LV2 host runs it, at runs
// of 16 to 1024 frames: ns per frame of each and their ratio, measured in
// the same run, interleaved. With --count-instructions RUN SECONDS it only
// plays noise in runs of RUN frames, for bench/lv2_instructions.py to count
// under callgrind.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <string>

#include <lv2/core/lv2.h>

#include "module/pin_set.h"

extern "C" const LV2_Descriptor* lv2_descriptor(std::uint32_t index);

namespace {

using namespace vesk;
constexpr double rate = 44100.0;

// ns per frame of `seconds` run block by block, after one second to settle.
double render(std::uint32_t block, bool silent, std::uint32_t seconds = 10)
{
    const LV2_Descriptor* descriptor = lv2_descriptor(0);
    static const LV2_Feature* const none[] = {nullptr};
    LV2_Handle handle = descriptor->instantiate(descriptor, rate, "", none);
    // Audio ports get buffers; controls and lists their defaults.
    std::vector<float> audio[PIN_SET_SIZE];
    float controls[PIN_SET_SIZE] = {};
    for (std::uint32_t port = 0; port < PIN_SET_SIZE; ++port) {
        const PinDescription& pin = pinSet[port];
        if (pin.kind == PinKind::audioIn || pin.kind == PinKind::audioOut) {
            audio[port].assign(block, 0.0f);
            descriptor->connect_port(handle, port, audio[port].data());
        } else {
            controls[port] = std::stof(pin.defaultText);
            descriptor->connect_port(handle, port, &controls[port]);
        }
    }
    descriptor->activate(handle);
    const auto runs = static_cast<std::uint32_t>(rate) * seconds / block;
    const std::uint32_t settle = static_cast<std::uint32_t>(rate) / block;
    std::vector<float> noise(static_cast<std::size_t>(settle + runs) * block);
    std::uint32_t seed = 1;
    for (float& sample : noise) {
        seed = seed * 1664525u + 1013904223u;
        sample = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    std::chrono::steady_clock::time_point started;
    for (std::uint32_t run = 0; run < settle + runs; ++run) {
        if (run == settle)
            started = std::chrono::steady_clock::now();
        if (!silent) {
            for (std::uint32_t port = 0; port < PIN_SET_SIZE; ++port)
                if (pinSet[port].kind == PinKind::audioIn)
                    std::copy_n(noise.begin() + static_cast<std::ptrdiff_t>(run) * block, block, audio[port].begin());
        }
        descriptor->run(handle, block);
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    descriptor->cleanup(handle);
    return std::chrono::duration<double, std::nano>(elapsed).count() / (static_cast<double>(runs) * block);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--count-instructions") {
        render(static_cast<std::uint32_t>(std::stoul(argv[2])), false,
               static_cast<std::uint32_t>(std::stoul(argv[3])));
        return 0;
    }
    std::printf("LV2 instance, ns per frame (best of 5), silence from the start against noise:\n");
    for (std::uint32_t block : {16u, 64u, 256u, 1024u}) {
        double silent = 1e300, noise = 1e300;
        for (int repetition = 0; repetition < 5; ++repetition) {
            silent = std::min(silent, render(block, true));
            noise = std::min(noise, render(block, false));
        }
        std::printf("  block %4u: silence %7.3f, noise %7.3f: silence costs %.4f of noise\n", block, silent,
                    noise, silent / noise);
    }
    return 0;
}
