#pragma once

// The host side, once for every host of ours: drives one instance of a module
// library through its binary boundary the way the modular host does, and
// adds what a host without the modular host's streams needs. It knows the
// boundary alone; its user says what each pin is to it.
//
// As the modular host: the open order (describe the type, make, sample rate,
// block size, every pin's description, open, the inputs' statuses), each
// pin's value stored at the field its description gave before every call,
// control voltages as sample buffers in volts / 10, a one-off status event
// for a control that changed, the sample clock, and the process entry read
// afresh for every call.
//
// Beyond it, for hosts that may hand the same buffer to an input and an
// output (in place): the module reads its inputs after writing its outputs
// (its activity watch looks at a call's first and last input samples), as
// the modular host's separate buffers let it, so an input whose samples an
// output of the call would overwrite is given to the module as a copy. (An
// output that starts after an input it overlaps overwrites the input's
// samples of a run's later calls before the driver sees them; no host
// lays out buffers so.)
//
// And for hosts whose inputs never say they stopped: with the held
// input rule, an input that has held one value for a block is reported as
// not streaming (once the outputs too have been silent for as long as the
// user says), and as streaming again when it changes; and a stand-in for
// sleep: a module that asks for sleep is put aside (its outputs written
// silent) once its inputs have been silent for as long as the user says and
// its outputs for a block (every output's samples zero, counted in frames, not calls),
// and woken by an input sample that is not zero or by any control or list
// that changes.
//
// Nothing on the audio path (run, the setters) allocates, locks or throws.

#include <cstdint>
#include <cstring>
#include <memory>

#include "host/boundary.h"

// The driver's limits, as macros too so that its messages spell them: the
// most pins it hosts, and the longest block or call in frames (each control's
// buffer holds one call, so this bounds what a driver allocates: 4 MB per
// control).
#define VESK_DRIVER_MAX_PINS 64
#define VESK_DRIVER_MAX_CALL 1048576

namespace vesk::driver {

// What a pin is to the driver's user.
enum class PinRole : std::uint8_t {
    signalIn,  // a buffer of the user's, read by the module
    signalOut, // a buffer of the user's, written by the module
    control,   // a voltage the driver turns into a sample buffer
    list,      // an item index
};

// Hears, on the audio thread, what the instance asks of its host beyond
// answers: a process function change (with the entry now current) and a
// sleep request. It must not block.
class Observer {
public:
    virtual void processFunctionChanged(ProcessEntry now) = 0;
    virtual void sleepRequested() = 0;

protected:
    ~Observer() = default;
};

struct Settings {
    float sampleRate = 44100.0f;
    std::int32_t blockSize = 1024; // told to the module before open
    std::int32_t longestCall = 0;  // runs are split into calls of at most this; 0: the block size
    // Nor into calls shorter than this, where the run is not: a remainder
    // that would be shorter borrows frames from the call before it.
    std::int32_t shortestCall = 1;
    bool reportHeldInputs = false; // the held-input rule
    // How long the outputs must have been silent, in frames, before the
    // rule reports a held input: at least as long as the module's output
    // can stay silent while it still has sound to come. 0: the block size.
    std::int64_t quietOutputBeforeHeld = 0;
    // How long the inputs must have been silent, in frames, before a
    // module that asks for sleep is put aside: as long as the host expects
    // a module to hold on after its input stops. 0: as soon as it asks.
    std::int64_t quietInputBeforeSleep = 0;
    // With the held-input rule: a step of an input no larger than this is
    // no change to the module (zeros of either sign, noise far below
    // hearing), so an input that moves only so is held for the rule's
    // second report, as the module takes it. 0: only equal samples hold.
    float heardStep = 0.0f;
    std::uint64_t unconnected = 0; // bit p: pin p has no connection at open
    Observer* observer = nullptr;
};

// Why a driver could not be opened.
enum class Refusal : std::uint8_t {
    none,
    pastLimit,      // a pin count, block size or longest call outside the driver's limits
    noModule,       // the library describes no module type or makes no instance (or lacks memory)
    pinsDoNotMatch, // a pin's description does not fit the role asked of it
    noMemory,
};

// The reason in words, for a host to tell its user.
const char* describe(Refusal refusal);

class Driver {
public:
    static constexpr std::int32_t maxPins = VESK_DRIVER_MAX_PINS;
    static constexpr std::int32_t maxCall = VESK_DRIVER_MAX_CALL;

    // Describes the module type, makes an instance and opens it; null when
    // the library refuses, when a pin's description does not fit its role
    // (a sample pin for signals and controls, a list pin for lists, each
    // with a field), when a size is past the limits above or memory runs
    // out, with the reason in `refusal` if given. Not for the audio thread.
    static std::unique_ptr<Driver> open(GetModulePropertiesFunction getModuleProperties,
                                        MakeModuleFunction makeModule, const PinRole* roles,
                                        std::int32_t pinCount, const Settings& settings,
                                        Refusal* refusal = nullptr);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // The user's buffer for a signal pin, valid until the next connect; it
    // must hold as many samples as every run asks for.
    // Inline: a host sets every pin before every run, and a short run must
    // not pay a call for each.
    void connect(std::int32_t pin, float* samples)
    {
        if (fits(pin, PinRole::signalIn) || fits(pin, PinRole::signalOut))
            pins[pin].samples = samples;
    }
    void setControl(std::int32_t pin, float volts)
    {
        if (fits(pin, PinRole::control)) {
            pinsSet = pinsSet || std::memcmp(&volts, &pins[pin].volts, sizeof volts) != 0;
            pins[pin].volts = volts;
        }
    }
    void setList(std::int32_t pin, std::int16_t item)
    {
        if (fits(pin, PinRole::list)) {
            pinsSet = pinsSet || item != pins[pin].item;
            pins[pin].item = item;
        }
    }
    // Plugs or pulls a signal input's cable, as a user of the modular host
    // would: the module hears it at the next call, and an unplugged input
    // may have no buffer (the module then reads silence). The driver's
    // user may do so between any two runs.
    void setConnected(std::int32_t pin, bool connected);
    // The items of a list pin, from its description.
    std::int16_t listItems(std::int32_t pin) const { return fits(pin, PinRole::list) ? pins[pin].items : 0; }

    // Runs `count` frames of every buffer from its start, in calls of at
    // most the longest call. Does nothing while a signal pin that is plugged
    // (or an output) has no buffer, nor for a count of 0 or less: a run of
    // no frames carries no sample, and the module would take an empty call
    // for silence.
    void run(std::int32_t count);

    bool asleep() const { return sleeping; }
    // The most frames one call covers: the settings' longest call, or the
    // block size.
    std::int32_t longestCall() const { return longest; }
    // Frames run since open.
    std::int64_t frame() const { return frames; }

private:
    Driver(const PinRole* roles, std::int32_t pinCount, const Settings& settings);
    Refusal openInstance(GetModulePropertiesFunction getModuleProperties, MakeModuleFunction makeModule);
    void call(std::int32_t offset, std::int32_t count);
    void followControls();
    void followPlugs();
    bool watchInputs(std::int32_t offset, std::int32_t count);
    bool staysAsleep(std::int32_t count) const;
    void passAsleep(std::int32_t offset, std::int32_t count);
    bool inputHasSignal(std::int32_t offset, std::int32_t count) const;
    void storePinValues(std::int32_t offset, std::int32_t count);
    bool sharesAnOutput(const float* input, std::int32_t offset, std::int32_t count) const;
    void silenceOutputs(std::int32_t offset, std::int32_t count);
    bool fits(std::int32_t pin, PinRole role) const
    {
        return pin >= 0 && pin < pinCount && pins[pin].role == role;
    }
    bool connected(std::int32_t pin) const { return (unconnected >> pin & 1u) == 0; }
    void sendPinStatus(std::int32_t pin, std::int32_t status);
    intptr_t dispatch(std::int32_t opcode, std::int32_t a = 0, std::int32_t b = 0, void* c = nullptr,
                      float d = 0.0f);
    static intptr_t VESK_CDECL answer(ModuleRecord* record, std::int32_t opcode, std::int32_t a,
                                      std::int32_t b, intptr_t c, std::int32_t d);

    const Settings settings;
    const std::int32_t pinCount;
    std::uint64_t unconnected;           // bit p: pin p has no cable, from the settings on
    std::uint64_t plugged = 0;           // bit p: pin p's cable moved since the last call
    const std::int32_t longest;          // frames in a call at most
    const std::int64_t quietBeforeHeld;  // the outputs' silence before an input is held
    ModuleRecord* record = nullptr;

    struct Pin {
        PinRole role = PinRole::signalIn;
        void* field = nullptr;      // from the description: where the module takes the value
        float* samples = nullptr;   // a signal's buffer, or a control's own
        float* copy = nullptr;      // an input's own, for a call whose outputs share its samples
        float volts = 0.0f;         // a control's voltage, as last set
        float lastValue = 0.0f;     // a control's sample value at the last call
        std::int32_t filled = 0;    // samples of a control's buffer that hold lastValue
        std::int16_t item = 0;      // a list's item, as last set
        std::int16_t lastItem = 0;  // and at the last call
        std::int16_t items = 0;     // a list's items, from its description
    };
    Pin pins[maxPins];
    // Whether a control's voltage has moved since the last call.
    bool controlMoved(const Pin& p) const;
    std::unique_ptr<float[]> controlStorage;
    std::unique_ptr<float[]> inputCopies;

    // The pins of each kind, by number, so that a call visits only those
    // that matter to each of its steps.
    struct PinList {
        std::int32_t pin[maxPins];
        std::int32_t count = 0;
        void add(std::int32_t index) { pin[count++] = index; }
        const std::int32_t* begin() const { return pin; }
        const std::int32_t* end() const { return pin + count; }
    };
    PinList inputs, connectedInputs, outputs, signals, controls, lists;
    bool giveBuffers(std::unique_ptr<float[]>& storage, const PinList& list, float* Pin::*buffer);
    std::int32_t silentTail(const PinList& list, std::int32_t offset, std::int32_t count) const;

    // The held-input rule's view of one signal input.
    struct InputWatch {
        std::uint32_t heldBits = 0; // the value held, as bits (silence before the first run)
        std::int64_t heldFor = 0;   // samples it has been held
        std::int64_t stillFor = 0;  // samples without a step a module hears
        bool streaming = true;      // the status last sent (streaming at open)
    };
    InputWatch watches[maxPins];

    std::int64_t frames = 0;
    std::int64_t quietInputFrames = 0; // frames up to now with every signal input at zero
    // And with every output at zero; nothing played before open is a
    // block of silence.
    std::int64_t quietOutputFrames;
    intptr_t sampleClock = 0;          // the answer to HOST_GET_SAMPLE_CLOCK
    bool controlsKnown = false;
    bool pinsSet = true;               // a control or list was given a new value since the last call
    bool sleepAsked = false;           // during a call: the module asked for sleep
    bool sleeping = false;
};

} // namespace vesk::driver
