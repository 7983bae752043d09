#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "options.h"
#include "signals.h"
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
class Session : private driver::Observer {
public:
    // Throws Failure(EXIT_MODULE_REFUSED) when the library makes no instance.
    Session(hostkit::Library& library, const SessionSettings& settings);

    // Renders `input`, then the tail: `tailSeconds` of silence, or (when
    // empty) until the driver has put the instance aside (it asked for
    // sleep, and inputs and outputs were silent for half a second) or the
    // instance starts idle watching, or everything has been silent for half
    // a second; at most a minute.
    // `progress` hears the fraction done, now and then.
    Render render(const StereoSignal& input, std::optional<double> tailSeconds,
                  const std::function<void(double)>& progress = {});

private:
    void processFunctionChanged(ProcessEntry now) override;
    void sleepRequested() override;
    float gateAt(std::int64_t frame) const;
    std::string nameOf(ProcessEntry entry);

    SessionSettings settings;
    std::unique_ptr<driver::Driver> driver;
    std::vector<float> buffers[4]; // L In, R In, L Out, R Out
    std::vector<ProcessEntry> seenEntries;
    Render* rendering = nullptr; // where life events go during a render
    bool stopped = false;        // during a call: the instance stopped computing
};

} // namespace vesk::audition
