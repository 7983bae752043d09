/*
 * Holds one instance's engine, pin values and activity state. open() has to run before processing:
 * it installs processBlockEntry and derives the block size and hang time used later. A normal call
 * maps the controls, applies the mode, runs the engine and then tracks activity, which may swap in
 * the wind-down function. From there the instance asks for sleep or moves to the idle watch, and
 * new input on the left returns the watch to processBlock.
 */
#pragma once

#include <cstdint>

#include "host/module_base.h"
#include "module/pin_set.h"
#include "reverb/reverberator.h"

namespace vesk {

// The library's one module type: a stereo reverberator with three modes, a
// bypass, and activity tracking that lets an idle instance stop computing.
class ReverbModule : public ModuleBase {
public:
    enum Mode : std::int16_t { MODE_NORMAL = 0, MODE_FREEZE = 1, MODE_GATED = 2 };
    static constexpr std::int16_t SLEEP_YES = 1;

    ReverbModule(HostCallback callback, intptr_t hostData);
    ~ReverbModule() override;

    void onPinStatusChange(Pin& pin) override;
    void open() override;
    bool describePin(std::int32_t index, PinProperties* properties) override;

    // The three process functions, in the form the host calls them.
    static void VESK_HOST_ENTRY processBlockEntry(void* instance, std::int32_t start,
                                                  std::int32_t count);
    static void VESK_HOST_ENTRY processWindDownEntry(void* instance, std::int32_t start,
                                                     std::int32_t count);
    static void VESK_HOST_ENTRY processIdleWatchEntry(void* instance, std::int32_t start,
                                                      std::int32_t count);

    // The engine as the last call left it, for inspection.
    const Reverberator& engine() const { return reverb; }

    void processBlock(std::int32_t start, std::int32_t count);
    void processWindDown(std::int32_t start, std::int32_t count);
    void processIdleWatch(std::int32_t start, std::int32_t count);

private:
    friend struct ReverbModuleLayout;
    void* pinField(std::int32_t index);
    bool buffersReady() const;
    void bypass(const float* rightInput, std::int32_t start, std::int32_t count);
    float mapControls(std::int32_t start);
    void applyMode(std::int32_t start, float mix);
    void trackActivity(std::int32_t start, std::int32_t count);
    bool inputChanged(std::int32_t start, std::int32_t count) const;
    void fadeOutputs(std::int32_t start, std::int32_t count);
    void lowerCountdown(std::int32_t count);

    Reverberator reverb;
    // describePin hands out the addresses of these pointers; while any of them is null, processing
    // does nothing.
    float* gateIn = nullptr;
    float* leftIn = nullptr;
    float* rightIn = nullptr;
    float* leftOut = nullptr;
    float* rightOut = nullptr;
    float* sizeIn = nullptr;
    float* widthIn = nullptr;
    float* dampIn = nullptr;
    float* mixIn = nullptr;
    // The release step per call in Gated mode: a block size of 64 gives 0.015625, so 64 calls take
    // releasePosition from 0 to 1.
    float inverseBlockSize = 0.0f;
    std::int16_t modeSelect = MODE_NORMAL;
    std::int16_t useSleepMode = SLEEP_YES;
    // Stays above zero from the gate's opening until its release has finished; applyMode tests
    // only its sign.
    float gateLevel = 0.0f;
    float releasePosition = 0.0f;
    std::int32_t monoInput = 0;
    std::int32_t countdown = 0;
    std::int32_t hangSamples = 0;
    std::int32_t openBlockSize = 0;
    // Starts true, so trackActivity begins no fade in a fresh instance until its input has
    // changed.
    bool fadedOut = true;
    bool reverbMuted = true;
    bool inputActive = false;
};

} // namespace vesk
