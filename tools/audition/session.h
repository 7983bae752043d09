#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "options.h"
#include "signals.h"
#include "module/pin_set.h"
#include "tools/hostkit/hostkit.h"

namespace vesk::audition {

// What the host saw of the instance's life, with the frame at which the
// block that showed it began.
struct LifeEvent {
    std::int64_t frame;
    std::string what;
};

struct Render {
    StereoSignal output;
    std::vector<LifeEvent> life;
    std::size_t inputFrames = 0;
};

struct SessionSettings {
    double sampleRate = 44100.0;
    int blockSize = 1024;
    int callSize = 0; // samples per process call; 0: blockSize
    double size = 5.0, width = 5.0, damp = 5.0, mix = 0.0;
    std::vector<GatePoint> gate;
    int mode = 0;
    bool sleep = true;
    bool monoInput = false;
    // Report an input as not streaming once it has held one value for a
    // block, and as streaming again when it changes, as the LV2 edition
    // does; otherwise the inputs stream throughout, as from a streaming
    // upstream module.
    bool reportHeldInputs = false;
};

// One instance driven the way the host drives it, every step in a fixed
// order so that a render is reproducible.
class Session {
public:
    // Throws Failure(EXIT_MODULE_REFUSED) when the library makes no instance.
    Session(hostkit::Library& library, const SessionSettings& settings);

    // Renders `input`, then the tail: `tailSeconds` of silence, or (when
    // empty) until the instance asks for sleep or starts idle watching, at
    // most a minute. `progress` hears the fraction done, now and then.
    Render render(const StereoSignal& input, std::optional<double> tailSeconds,
                  const std::function<void(double)>& progress = {});

private:
    static constexpr int pinCount = PIN_SET_SIZE;

    float controlAt(int pin, std::int64_t frame) const;
    void reportInputStatuses(int count);
    void sendPinStatus(int pin, std::int32_t status);
    bool inputHasSignal(int count);
    // The frames at the end of the call in which both pins' buffers hold zero.
    int silentTail(int first, int second, int count);
    std::int64_t halfASecond() const;
    void appendOutputs(int count, Render& render);
    bool processBlock(const StereoSignal& input, std::int64_t frame, int count, Render& render);
    std::string nameOf(ProcessEntry entry);

    SessionSettings settings;
    hostkit::Instance instance;
    float lastControl[pinCount] = {};
    std::vector<ProcessEntry> seenEntries;

    struct InputWatch {
        std::uint32_t heldBits = 0; // the value held (silence before the first call)
        std::int64_t heldFor = 0;   // samples it has been held
        bool streaming = true;      // the status last reported
    };
    InputWatch inputWatch[2];
    // Frames up to now with both inputs, and with both outputs, at zero.
    std::int64_t quietInputFrames = 0;
    std::int64_t quietOutputFrames = 0;
    bool asleep = false; // asked for sleep, and not woken since
};

} // namespace vesk::audition
