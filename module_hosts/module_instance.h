#pragma once

// Opening Vesk-Reverb's instance, once for every host of ours (the LV2
// edition, the page's live instance, the offline render, the benchmarks):
// the driver's settings for this module's pins, R In unconnected for a mono
// input, and the held-input rule that hosts without the modular host's
// streams need. Each host keeps only what is its own: its observer, its
// rate, block and call, and whose buffers the signals use.

#include <cstdint>
#include <memory>

#include "driver/driver.h"

namespace vesk::hosts {

// The shortest call a run is split into, where the run is not shorter, by
// every host of ours that reports held inputs: the module's silence test
// sums a call's samples with their signs, and over one to three frames that
// sum can pass through zero in the middle of a tail, which the module then
// fades out and clears.
inline constexpr std::int32_t shortestCall = 4;

struct InstanceSettings {
    float sampleRate = 44100.0f;
    std::int32_t blockSize = 1024;
    std::int32_t longestCall = 0; // 0: the block size
    bool monoInput = false;       // R In unconnected at open
    // No host of ours hears whether an input stopped streaming, so the
    // driver tells the module once an input has held one value for a block
    // (an instance fed silence from its start stops computing). Off only
    // where a user asks for the modular host's streams throughout.
    bool reportHeldInputs = true;
    driver::Observer* observer = nullptr;
};

// The instance, opened; null with the reason in `refusal` (if given) when
// the library refuses, its pins are not this module's or a size is past the
// driver's limits. Not for the audio thread.
std::unique_ptr<driver::Driver> openInstance(GetModulePropertiesFunction getModuleProperties,
                                             MakeModuleFunction makeModule, const InstanceSettings& settings,
                                             driver::Refusal* refusal = nullptr);

// Signal buffers of a host's own, one longest call each (L In, R In, L Out,
// R Out), for hosts that move samples through them: the page, the render.
class SignalBuffers {
public:
    // Allocates them for the instance and connects them; false when memory
    // runs out.
    bool connect(driver::Driver& instance);
    float* operator[](std::int32_t pin) const { return pin >= 0 && pin < 4 ? buffers[pin].get() : nullptr; }

private:
    std::unique_ptr<float[]> buffers[4];
};

} // namespace vesk::hosts
