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
    enum Mode : std::int16_t { MODE_NORMAL = MODE_ITEM_NORMAL, MODE_FREEZE = MODE_ITEM_FREEZE, MODE_GATED = MODE_ITEM_GATED };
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

    // The fields keep this order and these types (module_layout.cpp holds
    // them), including those the code reads little.
    Reverberator reverb; // the engine: its parameters set from the controls each call, its mode and wet by the modes
    // The pins' value fields: describePin gives the host their addresses,
    // and the host stores each pin's value there (a sample pin's buffer
    // address, a list pin's item index); the module only reads them.
    float* gateIn = nullptr;
    float* leftIn = nullptr;  // L In (mono): feeds both channels while monoInput is set
    float* rightIn = nullptr;
    float* leftOut = nullptr;
    float* rightOut = nullptr;
    float* sizeIn = nullptr;
    float* widthIn = nullptr;
    float* dampIn = nullptr;
    float* mixIn = nullptr;
    float inverseBlockSize = 0.0f;         // 1 / openBlockSize: the Gated release's step per call
    std::int16_t modeSelect = MODE_NORMAL; // the Mode pin's item (a Mode value)
    std::int16_t useSleepMode = SLEEP_YES; // the Use Sleep Mode? pin's item: 0 No, 1 Yes
    // Gated mode: the last positive Gate value, held while the gate is open
    // or releasing; only whether it is above 0 is read.
    float gateLevel = 0.0f;
    float releasePosition = 0.0f; // Gated mode: the release ramp's position, 0 towards 1
    std::int32_t monoInput = 0;   // a flag held as 32 bits: 1 while R In has no connection
    // Samples left before the next activity decision: the hang counter, then
    // the wind-down's; only whether it is above 0 is tested.
    std::int32_t countdown = 0;
    std::int32_t hangSamples = 0;   // half the sample rate at open: the hang time
    std::int32_t openBlockSize = 0; // the block size at open, at least 1: a wind-down's length
    bool fadedOut = true;     // the outputs have been faded to silence
    bool reverbMuted = true;  // mute() was asked and no sample loop has run since
    bool inputActive = false; // the input changed within the last processed call
};

} // namespace vesk
