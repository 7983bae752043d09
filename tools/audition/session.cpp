#include "session.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vesk::audition {

namespace {

float sampleValue(double volts)
{
    return static_cast<float>(volts / 10.0);
}

} // namespace

Session::Session(hostkit::Library& library, const SessionSettings& sessionSettings)
    : settings(sessionSettings), instance(library.makeModule)
{
    if (!instance.valid())
        throw Failure(EXIT_MODULE_REFUSED, "the module library refused to make an instance");

    instance.connected.assign(pinCount, true);
    instance.connected[PIN_RIGHT_IN] = !settings.monoInput;

    instance.setSampleRate(static_cast<float>(settings.sampleRate));
    instance.setBlockSize(settings.blockSize);
    instance.describePins(static_cast<std::size_t>(settings.blockSize), pinCount);
    instance.setList(PIN_MODE, static_cast<std::int16_t>(settings.mode));
    instance.setList(PIN_USE_SLEEP_MODE, settings.sleep ? 1 : 0);
    instance.open();
    seenEntries.push_back(instance.processEntry());

    // Every input's status, as the host reports them at open.
    for (int pin = 0; pin < pinCount; ++pin) {
        if (pinSet[pin].kind == PinKind::audioOut)
            continue;
        const bool streaming = pin == PIN_LEFT_IN || (pin == PIN_RIGHT_IN && !settings.monoInput);
        instance.sendPinStatus(pin, streaming ? PIN_STREAMING : PIN_STATIC);
    }
    for (int pin : {PIN_GATE, PIN_SIZE, PIN_WIDTH, PIN_DAMP, PIN_MIX})
        lastControl[pin] = controlAt(pin, 0);
}

float Session::controlAt(int pin, std::int64_t frame) const
{
    switch (pin) {
    case PIN_GATE:
        return sampleValue(gateAt(settings.gate, static_cast<double>(frame) / settings.sampleRate));
    case PIN_SIZE:
        return sampleValue(settings.size);
    case PIN_WIDTH:
        return sampleValue(settings.width);
    case PIN_DAMP:
        return sampleValue(settings.damp);
    default:
        return sampleValue(settings.mix);
    }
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

bool Session::processBlock(const StereoSignal& input, std::int64_t frame, int count, Render& render)
{
    for (int pin : {PIN_GATE, PIN_SIZE, PIN_WIDTH, PIN_DAMP, PIN_MIX}) {
        const float value = controlAt(pin, frame);
        if (std::memcmp(&value, &lastControl[pin], sizeof value) != 0) {
            instance.sampleClock = static_cast<intptr_t>(frame);
            sendPinStatus(pin, PIN_ONE_OFF);
            lastControl[pin] = value;
        }
        instance.fill(pin, value);
    }
    const bool stereo = !input.mono;
    for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(frame) + static_cast<std::size_t>(i);
        const bool inside = at < input.frames();
        instance.buffer(PIN_LEFT_IN)[i] = inside ? input.left[at] : 0.0f;
        instance.buffer(PIN_RIGHT_IN)[i] = inside && stereo ? input.right[at] : 0.0f;
    }
    instance.fill(PIN_LEFT_OUT, 0.0f);
    instance.fill(PIN_RIGHT_OUT, 0.0f);

    instance.log.clear();
    instance.sampleClock = static_cast<intptr_t>(frame);
    if (settings.reportHeldInputs)
        reportInputStatuses(count);
    bool stopped = false;
    if (asleep) {
        // The host puts a sleeping instance aside: its outputs stay silent
        // until an input sample is not zero, which wakes it with a streaming
        // status for L In, in the call that carries that sample.
        if (!inputHasSignal(count)) {
            appendOutputs(count, render);
            return true;
        }
        sendPinStatus(PIN_LEFT_IN, PIN_STREAMING);
        inputWatch[PIN_LEFT_IN].streaming = true;
    }
    instance.process(0, count);
    const int quietIn = silentTail(PIN_LEFT_IN, PIN_RIGHT_IN, count);
    const int quietOut = silentTail(PIN_LEFT_OUT, PIN_RIGHT_OUT, count);
    quietInputFrames = quietIn == count ? quietInputFrames + count : quietIn;
    quietOutputFrames = quietOut == count ? quietOutputFrames + count : quietOut;

    for (const hostkit::HostRequest& request : instance.log) {
        if (request.opcode == HOST_REQUEST_SLEEP) {
            // Asked again on every call while it stays quiet: said once.
            if (render.life.empty() || render.life.back().what != "asks for sleep")
                render.life.push_back({frame, "asks for sleep"});
            // Put aside, as the LV2 edition does, only once the inputs have
            // been silent for half a second and the outputs are silent: a
            // tail is never cut short.
            asleep = quietInputFrames >= halfASecond() && quietOut > 0;
            stopped = stopped || asleep;
        } else if (request.opcode == HOST_PROCESS_FUNCTION_CHANGED) {
            const std::string name = nameOf(request.processEntry);
            render.life.push_back({frame, name});
            stopped = stopped || name == "idle watching";
        }
    }
    appendOutputs(count, render);
    return stopped;
}

int Session::silentTail(int first, int second, int count)
{
    const hostkit::SampleSpan a = instance.buffer(first), b = instance.buffer(second);
    int silent = 0;
    while (silent < count && a[static_cast<std::size_t>(count - 1 - silent)] == 0.0f &&
           b[static_cast<std::size_t>(count - 1 - silent)] == 0.0f)
        ++silent;
    return silent;
}

std::int64_t Session::halfASecond() const
{
    return static_cast<std::int64_t>(settings.sampleRate) / 2;
}

void Session::sendPinStatus(int pin, std::int32_t status)
{
    instance.sendPinStatus(pin, status);
    // An event may change the instance's mind about sleeping; it asks again
    // if it still wants to.
    asleep = false;
}

bool Session::inputHasSignal(int count)
{
    for (int pin : {PIN_LEFT_IN, PIN_RIGHT_IN})
        for (int i = 0; i < count; ++i)
            if (instance.buffer(pin)[static_cast<std::size_t>(i)] != 0.0f)
                return true;
    return false;
}

void Session::appendOutputs(int count, Render& render)
{
    const hostkit::SampleSpan left = instance.buffer(PIN_LEFT_OUT);
    const hostkit::SampleSpan right = instance.buffer(PIN_RIGHT_OUT);
    render.output.left.insert(render.output.left.end(), left.begin(), left.begin() + count);
    render.output.right.insert(render.output.right.end(), right.begin(), right.begin() + count);
}

// The LV2 edition's rule, call by call: a status event only when an input
// starts or stops holding its value (for the block size it was opened with).
void Session::reportInputStatuses(int count)
{
    for (int pin : {PIN_LEFT_IN, PIN_RIGHT_IN}) {
        if (pin == PIN_RIGHT_IN && settings.monoInput)
            continue;
        InputWatch& watch = inputWatch[pin];
        const hostkit::SampleSpan samples = instance.buffer(pin);
        int changedAt = -1;
        std::uint32_t previous = watch.heldBits;
        for (int i = 0; i < count; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, &samples[static_cast<std::size_t>(i)], sizeof bits);
            if (bits != previous)
                changedAt = i;
            previous = bits;
        }
        if (changedAt >= 0) {
            watch.heldBits = previous;
            watch.heldFor = count - changedAt;
            if (!watch.streaming) {
                sendPinStatus(pin, PIN_STREAMING);
                watch.streaming = true;
            }
        } else {
            watch.heldFor += count;
        }
        if (watch.streaming && watch.heldFor >= settings.blockSize) {
            sendPinStatus(pin, PIN_STATIC);
            watch.streaming = false;
        }
    }
}

Render Session::render(const StereoSignal& input, std::optional<double> tailSeconds,
                       const std::function<void(double)>& progress)
{
    Render render;
    render.inputFrames = input.frames();
    const auto inputFrames = static_cast<std::int64_t>(input.frames());
    const double maximumTail = tailSeconds.value_or(60.0);
    const auto total =
        inputFrames + static_cast<std::int64_t>(std::llround(maximumTail * settings.sampleRate));

    // The host may call for less than the block size it reported.
    const int callSize = settings.callSize > 0 ? settings.callSize : settings.blockSize;
    // An automatic tail also ends once everything has been silent for the
    // module's hang time: a bypassed instance, or one kept from asking for
    // sleep, has nothing more to say.
    std::int64_t frame = 0;
    while (frame < total) {
        const int count = static_cast<int>(std::min<std::int64_t>(callSize, total - frame));
        const bool stopped = processBlock(input, frame, count, render);
        frame += count;
        if (progress)
            progress(static_cast<double>(frame) / static_cast<double>(total));
        if (!tailSeconds && frame >= inputFrames && (stopped || std::min(quietInputFrames, quietOutputFrames) >= halfASecond()))
            break;
    }
    return render;
}

} // namespace vesk::audition
