#pragma once

// One offline render, for every host of ours that renders a file
// (vesk-audition, the web page): one instance driven call by call in a fixed
// order, so that the same settings give the same bits everywhere, as a
// stream. The caller writes each call's input into the render's buffers,
// steps, and takes that call's output; the summary (levels, samples past
// full scale, non-finite samples, the module's life) grows as it goes, so
// that memory stays bounded whatever the length.
//
//     render.open(getModuleProperties, makeModule);
//     for (;;) {
//         const std::int32_t given = ended ? 0 : fill(render.input(0), render.input(1), render.callSize());
//         if (given < render.callSize()) ended = true, render.endInput();
//         const std::int32_t frames = render.step(given);
//         if (frames == 0) break;
//         take(render.output(0), render.output(1), frames);
//     }
//
// A step allocates only to keep a life event, and those are few.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "driver/driver.h"
#include "gate_schedule.h"
#include "life_names.h"
#include "module_instance.h"
#include "pin_settings.h"

namespace vesk::hosts {

struct RenderSettings {
    double sampleRate = 44100.0;
    std::int32_t blockSize = 1024;
    std::int32_t callSize = 0; // samples per process call; 0: the block size
    PinValues pins;              // the controls in the host's volts, the lists' items
    std::vector<GatePoint> gate; // held to the Gate's range
    bool monoInput = false; // R In unconnected
    // Report an input as not streaming once it has held one value for a
    // block, and as streaming again when it changes, as the LV2 edition
    // does; otherwise the inputs stream throughout.
    bool reportHeldInputs = false;
    // After the input: this many seconds of silence or, when empty, until
    // the instance stops computing (the driver put it aside, or it began
    // idle watching) or everything has been silent for the hang time, at
    // most longestAutomaticTail.
    std::optional<double> tailSeconds;
};

// The settings' controls and lists set on an instance, as a render sets
// them at its start (the Gate follows its schedule, frame by frame).
void setPins(driver::Driver& driver, const RenderSettings& settings);

// The most frames a render of `inputFrames` gives: exactly these with a
// tail in seconds, at most these with an automatic one.
std::int64_t mostFrames(const RenderSettings& settings, std::int64_t inputFrames);

// What the host saw of the instance's life, with the frame at which the
// call that showed it began.
struct LifeEvent {
    std::int64_t frame;
    Life what;
    std::int32_t processFunction; // its number from 1, for Life::other
};

struct ChannelSummary {
    double peak = 0.0;                 // of the finite samples
    double energy = 0.0;               // their sum of squares
    std::uint64_t beyondFullScale = 0; // finite samples above 1 or below -1
    std::uint64_t nonFinite = 0;
};

struct RenderSummary {
    std::int64_t inputFrames = 0;
    std::int64_t outputFrames = 0;
    ChannelSummary channels[2];
    std::vector<LifeEvent> life;
    double rms(int channel) const;
};

// Final: it hears the driver as an Observer, whose destructor is not
// virtual, so nothing may be deleted through a base.
class OfflineRender final : private driver::Observer {
public:
    explicit OfflineRender(const RenderSettings& settings);
    ~OfflineRender();
    OfflineRender(const OfflineRender&) = delete;
    OfflineRender& operator=(const OfflineRender&) = delete;

    // Makes the instance; Refusal::none when it is ready to render, else why
    // not (driver::describe says it in words).
    driver::Refusal open(GetModulePropertiesFunction getModuleProperties, MakeModuleFunction makeModule);

    // Frames per call.
    std::int32_t callSize() const { return call; }
    // Channel 0 (L In) or 1 (R In, unread for a mono input): the next call's
    // input, callSize() frames long.
    float* input(int channel) { return buffers[channel]; }
    // The input ends after the frames given so far (and in the next step).
    void endInput() { inputEnded = true; }
    // Runs the next call on the first `given` frames of input() (at most
    // callSize(); fewer ends the input after them), then silence once the
    // input has ended. Returns the frames written to output(), 0 when the
    // render is over.
    std::int32_t step(std::int32_t given);
    // Channel 0 (L Out) or 1 (R Out) of the last step.
    const float* output(int channel) const { return buffers[2 + channel]; }

    // Frames rendered so far.
    std::int64_t frame() const { return frames; }

    const RenderSummary& summary() const { return sums; }

private:
    void processFunctionChanged(ProcessEntry now) override;
    void sleepRequested() override;
    void addToSummary(std::int32_t count);

    const RenderSettings settings;
    const std::int32_t call;
    const std::int64_t hang;
    std::unique_ptr<driver::Driver> driver;
    SignalBuffers buffers;
    ProcessFunctionNames names;
    RenderSummary sums;
    std::int64_t frames = 0;
    std::int64_t total = 0; // once the input has ended
    std::int64_t quietInputs = 0, quietOutputs = 0;
    bool inputEnded = false;
    bool totalKnown = false; // the input has ended and a step has seen it
    bool finished = false;
    bool rendering = false; // open's first process function is not an event
    bool stopped = false;   // during a call: the instance stopped computing
    bool mayEnd = false;    // after a call: an automatic tail may end here
};

} // namespace vesk::hosts
