#include "offline_render.h"

#include <algorithm>
#include <cmath>

#include "module/pin_set.h"
#include "hang_time.h"
#include "render_limits.h"

namespace vesk::hosts {

namespace {

// How long both buffers have been silent after a call of `count` frames,
// given how long they had been before it.
std::int64_t silentFor(const float* a, const float* b, std::int32_t count, std::int64_t before)
{
    // Scans from the end, so the first sound met gives the silent run after it: in a call of 8
    // whose last sound is at index 5, the result is 2. Only a wholly silent call adds to the run
    // before it.
    for (std::int32_t i = count - 1; i >= 0; --i)
        if (a[i] != 0.0f || b[i] != 0.0f)
            return count - 1 - i;
    return before + count;
}

// The Gate's points held to the range a host offers: the module reads only
// whether the Gate is above 0 V, so what it hears is the same.
std::vector<GatePoint> heldToRange(std::vector<GatePoint> schedule)
{
    const PinDescription& gate = pinSet[PIN_GATE];
    for (GatePoint& point : schedule)
        point.volts = std::clamp(point.volts, static_cast<double>(gate.lowVolts), static_cast<double>(gate.highVolts));
    return schedule;
}

RenderSettings withGateHeld(RenderSettings settings)
{
    settings.gate = heldToRange(settings.gate);
    return settings;
}

} // namespace

double RenderSummary::rms(int channel) const
{
    return outputFrames == 0 ? 0.0
                             : std::sqrt(channels[channel].energy / static_cast<double>(outputFrames));
}

// The settings are const, so the gate is clamped while they are initialised. A call size of 0 or
// below falls back to the block size.
OfflineRender::OfflineRender(const RenderSettings& renderSettings)
    : settings(withGateHeld(renderSettings)),
      call(renderSettings.callSize > 0 ? renderSettings.callSize : renderSettings.blockSize),
      hang(hangFrames(renderSettings.sampleRate))
{
}

OfflineRender::~OfflineRender() = default;

driver::Refusal OfflineRender::open(GetModulePropertiesFunction getModuleProperties, MakeModuleFunction makeModule)
{
    InstanceSettings instance;
    instance.sampleRate = static_cast<float>(settings.sampleRate);
    instance.blockSize = settings.blockSize;
    instance.longestCall = call;
    instance.monoInput = settings.monoInput;
    instance.reportHeldInputs = settings.reportHeldInputs;
    instance.observer = this;
    driver::Refusal refusal = driver::Refusal::none;
    driver = openInstance(getModuleProperties, makeModule, instance, &refusal);
    if (driver == nullptr)
        return refusal == driver::Refusal::none ? driver::Refusal::noModule : refusal;
    if (!buffers.connect(*driver)) {
        driver.reset();
        return driver::Refusal::noMemory;
    }
    setPins(*driver, settings);
    return driver::Refusal::none;
}

void setPins(driver::Driver& driver, const RenderSettings& settings)
{
    // The lists first, then the controls but the Gate, in pin order.
    for (const PinKind kind : {PinKind::list, PinKind::control})
        for (int pin = 0; pin < PIN_SET_SIZE; ++pin)
            if (pinSet[pin].kind == kind && pin != PIN_GATE) {
                const double value = settings.pins[static_cast<PinIndex>(pin)];
                if (kind == PinKind::list)
                    driver.setList(pin, static_cast<std::int16_t>(value));
                else
                    driver.setControl(pin, static_cast<float>(value));
            }
}

std::int64_t mostFrames(const RenderSettings& settings, std::int64_t inputFrames)
{
    // With 1000 input frames and a 2 s tail at 44100 Hz this gives 1000 + 88200 = 89200.
    const double tail = settings.tailSeconds.value_or(longestAutomaticTail);
    return inputFrames + static_cast<std::int64_t>(std::llround(tail * settings.sampleRate));
}

std::int32_t OfflineRender::step(std::int32_t given)
{
    if (finished || driver == nullptr)
        return 0;
    if (totalKnown)
        given = 0;
    given = std::clamp<std::int32_t>(given, 0, call);
    if (!totalKnown) {
        sums.inputFrames += given;
        if (given < call || inputEnded) {
            inputEnded = totalKnown = true;
            total = mostFrames(settings, sums.inputFrames);
        }
    }
    // An automatic tail ends once the input has, after a call that found
    // the instance stopped or everything silent for the hang time: a
    // bypassed instance, or one kept from asking for sleep, has nothing
    // more to say.
    if (!settings.tailSeconds && totalKnown && frames >= sums.inputFrames && mayEnd) {
        finished = true;
        return 0;
    }
    const std::int32_t count =
        totalKnown ? static_cast<std::int32_t>(std::min<std::int64_t>(call, total - frames)) : call;
    if (count <= 0) {
        finished = true;
        return 0;
    }
    float* left = buffers[PIN_LEFT_IN];
    float* right = buffers[PIN_RIGHT_IN];
    std::fill(left + given, left + count, 0.0f);
    std::fill(settings.monoInput ? right : right + given, right + count, 0.0f);

    driver->setControl(PIN_GATE, static_cast<float>(gateAt(settings.gate, static_cast<double>(frames) / settings.sampleRate)));
    stopped = false;
    rendering = true;
    driver->run(count);
    stopped = stopped || driver->asleep();
    addToSummary(count);
    quietInputs = silentFor(left, right, count, quietInputs);
    quietOutputs = silentFor(buffers[PIN_LEFT_OUT], buffers[PIN_RIGHT_OUT], count, quietOutputs);
    frames += count;
    sums.outputFrames = frames;
    mayEnd = stopped || std::min(quietInputs, quietOutputs) >= hang;
    return count;
}

void OfflineRender::addToSummary(std::int32_t count)
{
    for (int c = 0; c < 2; ++c) {
        const float* samples = buffers[PIN_LEFT_OUT + c];
        ChannelSummary& sum = sums.channels[c];
        for (std::int32_t i = 0; i < count; ++i) {
            const float sample = samples[i];
            if (!std::isfinite(sample)) {
                ++sum.nonFinite;
                continue;
            }
            sum.beyondFullScale += sample > 1.0f || sample < -1.0f;
            sum.peak = std::max(sum.peak, static_cast<double>(std::fabs(sample)));
            sum.energy += static_cast<double>(sample) * sample;
        }
    }
}

void OfflineRender::processFunctionChanged(ProcessEntry now)
{
    // The first is open's: the instance starts running.
    std::int32_t number = 0;
    // Named even before rendering starts, so that the function shown during opening takes number 1
    // and later ones keep their places.
    const Life life = names.nameOf(now, &number);
    if (!rendering)
        return;
    sums.life.push_back({driver->frame(), life, number});
    stopped = stopped || life == Life::idleWatching;
}

void OfflineRender::sleepRequested()
{
    // Asked again on every call while it stays quiet: said once.
    if (rendering && (sums.life.empty() || sums.life.back().what != Life::asksForSleep))
        sums.life.push_back({driver->frame(), Life::asksForSleep, 0});
}

} // namespace vesk::hosts
