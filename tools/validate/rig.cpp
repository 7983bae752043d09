/*
 * Drives one module instance through its host and judges each call by the traces it leaves in the
 * buffers and the request log. Construction describes the pins, sorts them by kind, sets their
 * defaults and only then opens the instance. Each process call copies the inputs, tags the
 * outputs, runs the module and then compares. The log is read and emptied after opening and after
 * each call, which keeps the life state and the sleep count current.
 */
#include "rig.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vesk::validate {

namespace {

// Tags are compared as bits because a NaN never equals itself as a float.
std::uint32_t bitsOf(float sample)
{
    std::uint32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    return bits;
}

float tagValue()
{
    float value;
    std::memcpy(&value, &unwrittenTag, sizeof value);
    return value;
}

} // namespace

bool isTag(float sample)
{
    return bitsOf(sample) == unwrittenTag;
}

bool isSubnormal(float sample)
{
    const std::uint32_t bits = bitsOf(sample);
    // A zero exponent with a non-zero fraction: 0x00000001 qualifies, while zero and the smallest
    // normal number, 0x00800000, do not.
    return (bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0;
}

Rig::Rig(MakeModuleFunction make, std::int32_t blockSize, float sampleRate, std::size_t length,
         std::size_t guard)
    : host(make)
{
    if (!host.valid())
        return;
    host.log.reserve(1 << 16);
    host.setSampleRate(sampleRate);
    host.setBlockSize(blockSize);
    host.describePins(length, pinLimit, guard);
    host.pinCount = static_cast<std::int32_t>(host.describedPins());
    for (int pin = 0; pin < host.pinCount; ++pin) {
        const PinProperties& p = host.pinProperties(pin);
        const char* text = p.defaultText != nullptr ? p.defaultText : "0";
        if (p.dataType == PIN_TYPE_LIST) {
            lists.push_back(pin);
            host.setList(pin, static_cast<std::int16_t>(std::atoi(text)));
        } else if (p.dataType == PIN_TYPE_AUDIO && p.direction == PIN_DIR_OUT) {
            audioOutputs.push_back(pin);
        } else if (p.dataType == PIN_TYPE_AUDIO) {
            audioInputs.push_back(pin);
            // Defaults are in the host's volts.
            host.fill(pin, static_cast<float>(std::atof(text) / VESK_VOLTS_PER_UNIT));
        }
    }
    // Without an audio input and an audio output the instance stays unopened, and process refuses
    // by the same test.
    if (!valid())
        return;
    host.open();
    // Opening may already announce a process function, so life() is up to date before the first
    // call.
    follow();
}

std::vector<int> Rig::signalInputs() const
{
    return {audioInputs.begin(), audioInputs.begin() + std::min<std::ptrdiff_t>(2, audioInputs.size())};
}

std::vector<int> Rig::controlInputs() const
{
    return {audioInputs.begin() + std::min<std::ptrdiff_t>(2, audioInputs.size()), audioInputs.end()};
}

bool Rig::outputsSilent()
{
    for (int pin : audioOutputs)
        for (float sample : host.buffer(pin))
            if (sample != 0.0f)
                return false;
    return true;
}

void Rig::noise(int pin, std::uint32_t seed, float level)
{
    // The same seed gives the same samples, which comparisons between two rigs rely on. The top 24
    // bits, 0 to 16777215, divided by 8388608 and less 1, give a range from -1 up to just under 1,
    // then scaled by level.
    std::uint32_t state = seed * 2654435761u + 1;
    for (float& sample : host.buffer(pin)) {
        state = state * 1664525u + 1013904223u;
        sample = level * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
}

void Rig::follow()
{
    for (const hostkit::HostRequest& r : host.log) {
        if (r.opcode == HOST_REQUEST_SLEEP)
            ++sleepRequests;
        if (r.opcode != HOST_PROCESS_FUNCTION_CHANGED)
            continue;
        current = names.nameOf(r.processEntry);
    }
    // Emptied so that the next call does not count the same requests again.
    host.log.clear();
}

std::string Rig::process(std::int32_t start, std::int32_t count, bool mustWrite)
{
    if (!valid())
        return "the module describes no audio input or no audio output";
    std::vector<std::vector<float>> inputs;
    for (int pin : audioInputs) {
        const hostkit::SampleSpan span = host.buffer(pin);
        inputs.emplace_back(span.begin(), span.end());
    }
    for (int pin : audioOutputs)
        host.fill(pin, tagValue());

    host.process(start, count);
    follow();

    std::size_t slot = 0;
    for (int pin : audioInputs) {
        const hostkit::SampleSpan span = host.buffer(pin);
        if (std::memcmp(span.data(), inputs[slot++].data(), span.size() * sizeof(float)) != 0)
            return "input pin " + std::to_string(pin) + " was written";
    }
    for (int pin = 0; pin < host.pinCount; ++pin)
        if (host.buffer(pin).size() != 0 && !host.guardsIntact(pin))
            return "a guard zone of pin " + std::to_string(pin) + " was overwritten";
    for (int pin : audioOutputs) {
        const hostkit::SampleSpan span = host.buffer(pin);
        for (std::size_t i = 0; i < span.size(); ++i) {
            // The sum is taken in 64 bits so that a large start and count cannot overflow. With
            // start 16 and count 32, samples 16 to 47 are inside, and the others must still hold
            // the tag.
            const bool inside = static_cast<std::int64_t>(i) >= start &&
                                static_cast<std::int64_t>(i) < static_cast<std::int64_t>(start) + count;
            if (!inside && !isTag(span[i]))
                return "output " + std::to_string(pin) + " written outside the call at " +
                       std::to_string(i);
            if (inside && mustWrite && isTag(span[i]))
                return "output " + std::to_string(pin) + " left unwritten at " + std::to_string(i);
        }
    }
    return {};
}

} // namespace vesk::validate
