#pragma once

// Hosts one instance of the module through its binary boundary, the way the
// modular host does (record, dispatcher, pin descriptions, pin value fields,
// events, and the process function read afresh for every call), and turns an
// LV2 host's calls into that host's calls. Nothing here knows the module's
// insides: it sees only what boundary.h describes.

#include <cstdint>

#include "host/boundary.h"
#include "ports.h"

namespace vesk::lv2 {

// The control ports before `port`: a control port's place among them.
constexpr std::uint32_t controlsBefore(std::uint32_t port)
{
    std::uint32_t controls = 0;
    for (std::uint32_t p = 0; p < port; ++p)
        controls += portKinds[p] == PortKind::control ? 1 : 0;
    return controls;
}

class ModuleHost {
public:
    // The block size the module is opened with, and the most samples any
    // call covers: LV2 runs are split into calls of this length, whatever
    // the host's period. The module steps a Gated release once per call over
    // as many calls as its block size, so the release lasts 64 × 64 samples
    // (about 93 ms at 44.1 kHz) in every host; a host period of 1024 would
    // otherwise stretch it to 24 s. The controls are read at every call.
    static constexpr std::int32_t blockLength = 64;

    // Makes and opens an instance; null when the library refuses or its pins
    // are not the ones the plug-in's ports describe. Not for the audio thread.
    static ModuleHost* create(float sampleRate);
    ~ModuleHost();
    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;

    void connect(std::uint32_t port, void* data);
    // Back to the state just after open: a fresh instance if this one has
    // run. Not for the audio thread. False (keeping the old instance) when
    // the library refuses a new one.
    bool reset();
    // One LV2 run: one process call of `count` samples from offset 0, or,
    // while the module sleeps, silence and a watch on the inputs.
    void run(std::uint32_t count);

    bool asleep() const { return sleeping; }

private:
    explicit ModuleHost(float sampleRate);
    ModuleRecord* openInstance();
    void restart();
    void closeInstance();
    void call(std::uint32_t offset, std::int32_t count);
    void followControls();
    bool inputHasSignal(std::uint32_t offset, std::int32_t count) const;
    // The frames at the end of the call in which both ports hold zero.
    std::int32_t silentTail(std::uint32_t first, std::uint32_t second, std::uint32_t offset,
                            std::int32_t count) const;
    void silence(std::uint32_t offset, std::int32_t count);
    void clearOutputsForCall(std::uint32_t offset, std::int32_t count);
    void storePinValues(std::uint32_t offset, std::int32_t count);
    void sendPinStatus(ModuleRecord* instance, std::int32_t pin, std::int32_t status);
    bool watchInputs(std::uint32_t offset, std::int32_t count);

    static intptr_t VESK_CDECL answer(ModuleRecord* record, std::int32_t opcode, std::int32_t a,
                                      std::int32_t b, intptr_t c, std::int32_t d);

    const float sampleRate;
    // Half a second: how long the inputs must have been silent before a
    // module that asks for sleep is put aside.
    const std::int64_t quietBeforeSleep;
    ModuleRecord* record = nullptr;

    // From the pin descriptions: where the module takes each pin's value.
    void* pinFields[PORT_COUNT] = {};
    // The LV2 host's buffers: audio arrays, or one control value each.
    float* ports[PORT_COUNT] = {};

    // Control ports reach the module as sample buffers, in volts / 10: one
    // buffer for each, in port order.
    static bool isControl(std::int64_t pin)
    {
        return pin >= 0 && pin < PORT_COUNT && portKinds[pin] == PortKind::control;
    }
    static constexpr std::uint32_t controlCount = controlsBefore(PORT_COUNT);
    float controlBuffers[controlCount][blockLength] = {};
    std::int32_t controlFilled[controlCount] = {}; // samples that hold lastControl
    // From the list pins' descriptions, read at open.
    std::int16_t listItemCount[PORT_COUNT] = {};
    float lastControl[PORT_COUNT] = {};
    std::int16_t listItems[PORT_COUNT] = {};
    bool controlsKnown = false;

    // The modular host tells a module, with a pin status event, when an
    // input's upstream stops streaming; an LV2 host never says so. So each
    // audio input is reported as not streaming (PIN_STATIC) once it has held
    // one value for at least the block size the module was opened with,
    // however the runs split that time, and as streaming again in the first
    // call in which it changes. Only a change of status is sent.
    struct InputWatch {
        std::uint32_t heldBits = 0; // the value held, as bits (silence before the first run)
        std::int64_t heldFor = 0;   // samples it has been held
        bool streaming = true;      // the status last sent (streaming at open)
    };
    InputWatch inputWatch[2];

    std::int64_t frame = 0;      // samples run since the last reset
    intptr_t sampleClock = 0;    // the answer to HOST_GET_SAMPLE_CLOCK
    std::int64_t quietInputFrames = 0; // frames up to now with both inputs at zero
    bool sleepRequested = false;       // during a call: the module asked for sleep
    bool sleeping = false;
    bool ran = false;
};

} // namespace vesk::lv2
