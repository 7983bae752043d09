#include "session.h"

#include <algorithm>
#include <cmath>

#include "module_hosts/pin_set_roles.h"

namespace vesk::audition {

namespace {

// How long both buffers have been silent after a call of `count` frames,
// given how long they had been before it.
std::int64_t silentFor(const std::vector<float>& a, const std::vector<float>& b, int count, std::int64_t before)
{
    for (int i = count - 1; i >= 0; --i)
        if (a[static_cast<std::size_t>(i)] != 0.0f || b[static_cast<std::size_t>(i)] != 0.0f)
            return count - 1 - i;
    return before + count;
}

} // namespace

Session::Session(hostkit::Library& library, const SessionSettings& sessionSettings)
    : settings(sessionSettings)
{
    driver::Settings host;
    host.sampleRate = static_cast<float>(settings.sampleRate);
    host.blockSize = settings.blockSize;
    host.longestCall = settings.callSize > 0 ? settings.callSize : settings.blockSize;
    host.reportHeldInputs = settings.reportHeldInputs;
    host.unconnected = settings.monoInput ? std::uint64_t{1} << PIN_RIGHT_IN : 0;
    host.observer = this;
    driver::Refusal refusal;
    driver = driver::Driver::open(library.getModuleProperties, library.makeModule, hosts::pinSetRoles.of,
                                  PIN_SET_SIZE, host, &refusal);
    if (driver == nullptr)
        throw Failure(EXIT_MODULE_REFUSED, std::string("cannot host Vesk-Reverb: ") + driver::describe(refusal));
    for (int pin : {PIN_LEFT_IN, PIN_RIGHT_IN, PIN_LEFT_OUT, PIN_RIGHT_OUT}) {
        buffers[pin].assign(static_cast<std::size_t>(host.longestCall), 0.0f);
        driver->connect(pin, buffers[pin].data());
    }
    driver->setList(PIN_MODE, static_cast<std::int16_t>(settings.mode));
    driver->setList(PIN_USE_SLEEP_MODE, settings.sleep ? 1 : 0);
    driver->setControl(PIN_SIZE, static_cast<float>(settings.size));
    driver->setControl(PIN_WIDTH, static_cast<float>(settings.width));
    driver->setControl(PIN_DAMP, static_cast<float>(settings.damp));
    driver->setControl(PIN_MIX, static_cast<float>(settings.mix));
}

float Session::gateAt(std::int64_t frame) const
{
    return static_cast<float>(audition::gateAt(settings.gate, static_cast<double>(frame) / settings.sampleRate));
}

std::string Session::nameOf(ProcessEntry entry)
{
    // This module's life always leads from running to winding down, and only
    // from there to idle watching: the order of first sight names them.
    static const char* const names[] = {"running", "winding down", "idle watching"};
    auto known = std::find(seenEntries.begin(), seenEntries.end(), entry);
    std::size_t index = static_cast<std::size_t>(known - seenEntries.begin());
    if (known == seenEntries.end())
        seenEntries.push_back(entry);
    return index < 3 ? names[index] : "process function " + std::to_string(index + 1);
}

void Session::processFunctionChanged(ProcessEntry now)
{
    // The first is open's: the instance starts running.
    const std::string name = nameOf(now);
    if (rendering == nullptr)
        return;
    rendering->life.push_back({driver->frame(), name});
    stopped = stopped || name == "idle watching";
}

void Session::sleepRequested()
{
    // Asked again on every call while it stays quiet: said once.
    if (rendering != nullptr && (rendering->life.empty() || rendering->life.back().what != "asks for sleep"))
        rendering->life.push_back({driver->frame(), "asks for sleep"});
}

Render Session::render(const StereoSignal& input, std::optional<double> tailSeconds,
                       const std::function<void(double)>& progress)
{
    Render render;
    rendering = &render;
    render.inputFrames = input.frames();
    const auto inputFrames = static_cast<std::int64_t>(input.frames());
    const double maximumTail = tailSeconds.value_or(60.0);
    const auto total =
        inputFrames + static_cast<std::int64_t>(std::llround(maximumTail * settings.sampleRate));

    // The host may call for less than the block size it reported. An
    // automatic tail also ends once everything has been silent for the
    // module's hang time: a bypassed instance, or one kept from asking for
    // sleep, has nothing more to say.
    const int callSize = settings.callSize > 0 ? settings.callSize : settings.blockSize;
    const auto hangFrames = static_cast<std::int64_t>(settings.sampleRate) / 2;
    std::int64_t quietInputs = 0, quietOutputs = 0;
    std::int64_t frame = 0;
    while (frame < total) {
        const int count = static_cast<int>(std::min<std::int64_t>(callSize, total - frame));
        for (int i = 0; i < count; ++i) {
            const std::size_t at = static_cast<std::size_t>(frame) + static_cast<std::size_t>(i);
            const bool inside = at < input.frames();
            buffers[PIN_LEFT_IN][static_cast<std::size_t>(i)] = inside ? input.left[at] : 0.0f;
            buffers[PIN_RIGHT_IN][static_cast<std::size_t>(i)] = inside && !input.mono ? input.right[at] : 0.0f;
        }
        driver->setControl(PIN_GATE, gateAt(frame));
        stopped = false;
        driver->run(count);
        stopped = stopped || driver->asleep();
        render.output.left.insert(render.output.left.end(), buffers[PIN_LEFT_OUT].begin(),
                                  buffers[PIN_LEFT_OUT].begin() + count);
        render.output.right.insert(render.output.right.end(), buffers[PIN_RIGHT_OUT].begin(),
                                   buffers[PIN_RIGHT_OUT].begin() + count);
        quietInputs = silentFor(buffers[PIN_LEFT_IN], buffers[PIN_RIGHT_IN], count, quietInputs);
        quietOutputs = silentFor(buffers[PIN_LEFT_OUT], buffers[PIN_RIGHT_OUT], count, quietOutputs);
        frame += count;
        if (progress)
            progress(static_cast<double>(frame) / static_cast<double>(total));
        if (!tailSeconds && frame >= inputFrames && (stopped || std::min(quietInputs, quietOutputs) >= hangFrames))
            break;
    }
    rendering = nullptr;
    return render;
}

} // namespace vesk::audition
