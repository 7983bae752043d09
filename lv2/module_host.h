#pragma once

// One LV2 instance: the module hosted through the host side's driver, which
// drives it as the modular host does, with the LV2 host's ports as its pins.
// Nothing here knows the module's insides.

#include <cstdint>
#include <memory>

#include "driver/driver.h"
#include "module_hosts/pin_settings.h"
#include "ports.h"

namespace vesk::lv2 {

class ModuleHost {
public:
    // The block size the module is opened with, and the most samples any
    // call covers: LV2 runs are split into calls of this length, whatever
    // the host's period. The module steps a Gated release once per call over
    // as many calls as its block size, so the release lasts 64 × 64 samples
    // (about 93 ms at 44.1 kHz) in every host; a host period of 1024 would
    // otherwise stretch it to 24 s. The controls are read at every call.
    static constexpr std::int32_t blockLength = hosts::shortBlock;

    // Makes and opens an instance; null when the library refuses or its pins
    // are not the ones the plug-in's ports describe, with the reason in
    // `refusal` if given. Not for the audio thread.
    static ModuleHost* create(float sampleRate, driver::Refusal* refusal = nullptr);

    void connect(std::uint32_t port, void* data);
    // Back to the state just after open: a fresh instance if this one has
    // run. Not for the audio thread. False (keeping the old instance) when
    // the library refuses a new one.
    bool reset();
    // One LV2 run of `count` frames, in calls of the block length; while the
    // module sleeps, silence and a watch on the inputs. Nothing while a port
    // other than R In has no buffer.
    void run(std::uint32_t count);

    bool asleep() const { return driver->asleep(); }

private:
    explicit ModuleHost(float sampleRate) : sampleRate(sampleRate) {}
    static std::unique_ptr<driver::Driver> openDriver(float sampleRate, bool rightUnplugged,
                                                      driver::Refusal* refusal);

    const float sampleRate;
    std::unique_ptr<driver::Driver> driver;
    // The LV2 host's buffers: audio arrays, or one control value each.
    float* ports[PORT_COUNT] = {};
    bool ran = false;
};

} // namespace vesk::lv2
