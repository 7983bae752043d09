// Reads its input as one LV2 host's life with the plug-in: instantiation at
// any sample rate (0, negative, huge, not a number included), then any
// sequence of port connections (separate buffers, in place, at any offset,
// R In to null, reconnections between runs), control values in and out of
// range and not numbers, audio with non-finite and subnormal samples, runs
// of 0 frames to past the block length, and activate and deactivate in any
// order, ending in cleanup. After every run it checks what an LV2 host
// relies on: nothing written outside the run's frames of the output ports,
// no heap use, and the bits a twin instance with buffers of its own gives
// for the same input (whenever the two outputs do not share samples, which
// no host asks for).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <lv2/core/lv2.h>

#include "fuzz_checks.h"
#include "module/pin_set.h"

extern "C" const LV2_Descriptor* lv2_descriptor(std::uint32_t index);

namespace {

constexpr int frameRoom = 700; // more than ten blocks of the plug-in's
constexpr int guardLength = 16;
constexpr std::uint32_t guardBits = 0x7FC0DEADu;

using vesk::fuzz::check;
using vesk::fuzz::heapArmed;
using vesk::fuzz::hooksInstalled;

float wildSample(FuzzedDataProvider& data)
{
    switch (data.ConsumeIntegralInRange(0, 8)) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return data.ConsumeBool() ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    case 2: return std::numeric_limits<float>::denorm_min() * data.ConsumeIntegralInRange(-9, 9);
    case 3: return data.ConsumeBool() ? 1e30f : -1e30f;
    case 4: return 0.0f;
    case 5: {
        const std::uint32_t bits = data.ConsumeIntegral<std::uint32_t>();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    default: return data.ConsumeFloatingPointInRange(-1.0f, 1.0f);
    }
}

double wildRate(FuzzedDataProvider& data)
{
    switch (data.ConsumeIntegralInRange(0, 6)) {
    case 0: return 0.0;
    case 1: return -44100.0;
    case 2: return 1e300;
    case 3: return std::numeric_limits<double>::quiet_NaN();
    case 4: return data.ConsumeFloatingPoint<double>();
    default: return data.ConsumeFloatingPointInRange(1.0, 400000.0);
    }
}

// Four audio buffers between guard zones; ports point into them anywhere.
struct Buffers {
    std::vector<float> storage[4];
    Buffers()
    {
        float guard;
        std::memcpy(&guard, &guardBits, sizeof guard);
        for (auto& buffer : storage) {
            buffer.assign(frameRoom + 2 * guardLength, guard);
            std::fill_n(buffer.begin() + guardLength, frameRoom, 0.0f);
        }
    }
    float* at(int buffer, int offset) { return storage[buffer].data() + guardLength + offset; }
};

bool sameBits(const float* a, const float* b, std::uint32_t count)
{
    return std::memcmp(a, b, count * sizeof(float)) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static_cast<void>(hooksInstalled);
    FuzzedDataProvider data(bytes, size);
    const LV2_Descriptor* descriptor = lv2_descriptor(0);
    static const LV2_Feature* const none[] = {nullptr};
    const double rate = wildRate(data);
    LV2_Handle handle = descriptor->instantiate(descriptor, rate, "", none);
    if (handle == nullptr)
        return 0;
    LV2_Handle twin = descriptor->instantiate(descriptor, rate, "", none);
    check(twin != nullptr);

    Buffers buffers;
    std::vector<float> own[4];
    for (auto& buffer : own)
        buffer.assign(frameRoom, 0.0f);
    float controls[vesk::PIN_SET_SIZE] = {};
    // Where each audio port points: a buffer and an offset into it; -1
    // never connected, -2 R In connected to null.
    constexpr int never = -1, null = -2;
    int bufferOf[vesk::PIN_SET_SIZE], offsetOf[4] = {};
    std::fill_n(bufferOf, vesk::PIN_SET_SIZE, never);
    auto connect = [&](std::uint32_t port) {
        if (port < 4) {
            // In place when an output shares an input's buffer.
            bufferOf[port] = data.ConsumeIntegralInRange(0, port == vesk::PIN_RIGHT_IN ? 4 : 3);
            if (bufferOf[port] == 4)
                bufferOf[port] = null;
            offsetOf[port] = data.ConsumeIntegralInRange(0, frameRoom);
            const bool toNull = bufferOf[port] == null;
            descriptor->connect_port(handle, port, toNull ? nullptr : buffers.at(bufferOf[port], offsetOf[port]));
            descriptor->connect_port(twin, port, toNull ? nullptr : own[port].data());
        } else {
            bufferOf[port] = 0;
            descriptor->connect_port(handle, port, &controls[port]);
            descriptor->connect_port(twin, port, &controls[port]);
        }
    };
    auto at = [&](int port) { return buffers.at(bufferOf[port], offsetOf[port]); };
    bool inStep = true; // the twin has heard what the instance heard
    for (std::uint32_t port = 0; port < vesk::PIN_SET_SIZE; ++port)
        if (data.ConsumeIntegralInRange(0, 15) != 0)
            connect(port);

    while (data.remaining_bytes() > 0) {
        switch (data.ConsumeIntegralInRange(0, 7)) {
        case 0:
            connect(data.ConsumeIntegralInRange<std::uint32_t>(0, vesk::PIN_SET_SIZE - 1));
            break;
        case 1: {
            const auto port = data.ConsumeIntegralInRange<std::uint32_t>(4, vesk::PIN_SET_SIZE - 1);
            controls[port] = data.ConsumeBool() ? wildSample(data) * 20.0f : wildSample(data);
            break;
        }
        case 2: {
            const int buffer = data.ConsumeIntegralInRange(0, 3);
            const int from = data.ConsumeIntegralInRange(0, frameRoom - 1);
            const int length = data.ConsumeIntegralInRange(1, frameRoom - from);
            const float value = wildSample(data);
            const bool noise = data.ConsumeBool();
            for (int i = 0; i < length; ++i)
                *buffers.at(buffer, from + i) = noise ? wildSample(data) : value;
            break;
        }
        case 3:
            descriptor->activate(handle);
            descriptor->activate(twin);
            break;
        case 4:
            descriptor->deactivate(handle);
            descriptor->deactivate(twin);
            break;
        default: {
            // A run fits every connected port's buffer, as LV2 asks.
            int room = frameRoom;
            for (int port = 0; port < 4; ++port)
                if (bufferOf[port] >= 0)
                    room = std::min(room, frameRoom - offsetOf[port]);
            const auto count = static_cast<std::uint32_t>(data.ConsumeIntegralInRange(0, room));
            std::vector<float> before[4];
            for (int buffer = 0; buffer < 4; ++buffer)
                before[buffer] = buffers.storage[buffer];
            for (int port : {vesk::PIN_LEFT_IN, vesk::PIN_RIGHT_IN})
                if (bufferOf[port] >= 0)
                    std::copy_n(at(port), count, own[port].data());
            heapArmed = true;
            descriptor->run(handle, count);
            descriptor->run(twin, count);
            heapArmed = false;
            // The twin heard the same, in place or not, R In null or not,
            // wherever an output that shares an input's samples starts at
            // or before that input (as in place does): an output that
            // starts later overwrites samples of the run's later calls
            // before they are read, and two outputs that share samples
            // cannot both be heard; no host asks for either.
            auto overlap = [&](int a, int b) {
                const int length = static_cast<int>(count);
                return bufferOf[a] == bufferOf[b] && offsetOf[a] < offsetOf[b] + length &&
                       offsetOf[b] < offsetOf[a] + length;
            };
            // Once a run breaks that, the two lives part for good. The
            // plug-in runs whenever every port but R In has a buffer: R In
            // without one, null or never connected, is unplugged (mono).
            bool ran = true;
            for (int port = 0; port < vesk::PIN_SET_SIZE; ++port)
                ran = ran && (bufferOf[port] >= 0 || port == vesk::PIN_RIGHT_IN);
            if (ran) {
                inStep = inStep && !overlap(vesk::PIN_LEFT_OUT, vesk::PIN_RIGHT_OUT);
                for (int output : {vesk::PIN_LEFT_OUT, vesk::PIN_RIGHT_OUT})
                    for (int input : {vesk::PIN_LEFT_IN, vesk::PIN_RIGHT_IN})
                        inStep = inStep && !(overlap(output, input) && offsetOf[output] > offsetOf[input]);
            }
            if (ran && inStep)
                for (int port : {vesk::PIN_LEFT_OUT, vesk::PIN_RIGHT_OUT})
                    check(sameBits(at(port), own[port].data(), count));
            // Only the run's frames of the output ports may change.
            for (int buffer = 0; buffer < 4; ++buffer)
                for (int i = 0; i < frameRoom + 2 * guardLength; ++i) {
                    const int position = i - guardLength;
                    bool writable = false;
                    for (int port = 2; port < 4; ++port)
                        writable = writable || (bufferOf[port] == buffer && position >= offsetOf[port] &&
                                                position < offsetOf[port] + static_cast<int>(count));
                    if (!writable)
                        check(std::memcmp(&before[buffer][i], &buffers.storage[buffer][i], sizeof(float)) == 0);
                }
        }
        }
    }
    descriptor->cleanup(twin);
    descriptor->cleanup(handle);
    return 0;
}
