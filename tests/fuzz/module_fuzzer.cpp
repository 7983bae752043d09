// Reads its input as a sequence of host actions on up to four instances of
// the module: dispatcher requests with any opcode and arguments, events with
// any fields, process calls with any stretch of the buffers (empty and
// negative counts included), buffer contents full of NaN, infinities and
// subnormals, list indices, connection answers and pin counts. After every
// action it checks what a host relies on: nothing written outside the call's
// stretch, inputs untouched, and no heap use inside a process call or event.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_checks.h"
#include "host/exports.h"
#include "module/pin_set.h"

namespace {

// The pins this host holds: the module's, unless an action says otherwise.
constexpr int pinTotal = vesk::PIN_SET_SIZE;
// Samples a process call may address per pin. processCall draws its start from 0 to 512 and its
// count up to 512 - start, so a legal stretch never passes the end.
constexpr int bufferLength = 512;
// Samples on each side of the 512, in the same allocation (544 in all), so a write just past
// either edge changes a guard that processCall compares.
constexpr int guardLength = 16;
constexpr std::uint32_t guardBits = 0x7FC0DEADu;

using vesk::fuzz::check;
using vesk::fuzz::heapArmed;
using vesk::fuzz::hooksInstalled;

// Host actions carried out, reported when the fuzzer exits.
std::uint64_t actionsRun = 0;
const int reportRegistered = std::atexit([] {
    std::fprintf(stderr, "host actions run: %llu\n", static_cast<unsigned long long>(actionsRun));
});

// One instance with what its host owns for it. The module holds this object's address as its host
// data and the addresses of its buffers, so a Host stays at one address and its vectors are never
// resized after construction.
struct Host {
    ModuleRecord* record = nullptr;
    std::int32_t pinCount = pinTotal;
    // Bit n answers for pin n; all pins start connected.
    std::uint32_t connected = ~0u;
    // A 32-bit host's clock wraps; counting unsigned keeps the wrap defined.
    uintptr_t clock = 0;
    // Where the module wants each pin's value stored, learned from its pin properties; null until
    // the pin has been described.
    void* fields[pinTotal] = {};
    std::int32_t types[pinTotal] = {};
    std::int16_t lists[pinTotal] = {};
    std::vector<float> buffers[pinTotal];

    Host()
    {
        float guard;
        std::memcpy(&guard, &guardBits, sizeof guard);
        for (auto& buffer : buffers)
            buffer.assign(bufferLength + 2 * guardLength, guard);
        for (auto& buffer : buffers)
            std::fill_n(buffer.begin() + guardLength, bufferLength, 0.0f);
    }
    float* samples(int pin) { return buffers[pin].data() + guardLength; }

    // Writes pin values through the addresses the module gave: an audio pin receives a pointer to
    // its samples, a list pin its 16-bit value. Only processCall runs this, so a list index
    // changed by an action reaches the module at the next process call.
    void storePinValues()
    {
        for (int pin = 0; pin < pinTotal; ++pin) {
            if (fields[pin] == nullptr)
                continue;
            if (types[pin] == PIN_TYPE_AUDIO) {
                float* address = samples(pin);
                std::memcpy(fields[pin], &address, sizeof address);
            } else if (types[pin] == PIN_TYPE_LIST) {
                std::memcpy(fields[pin], &lists[pin], sizeof lists[pin]);
            }
        }
    }
};

// Finds its host through the record's host data, so each instance gets its own answers. It doesn't
// touch Host::record, which is unset until makeModule returns.
intptr_t VESK_CDECL hostCallback(ModuleRecord* record, std::int32_t opcode, std::int32_t a,
                                 std::int32_t, intptr_t, std::int32_t)
{
    Host* host = reinterpret_cast<Host*>(record->hostData);
    switch (opcode) {
    case HOST_GET_PIN_COUNT:
        return host->pinCount;
    case HOST_IS_PIN_CONNECTED:
        // The range test keeps the shift defined, as shifting 32 bits by a negative amount or by
        // 32 or more is not. With connected at 5, pins 0 and 2 answer 1 and pin 1 answers 0.
        return a >= 0 && a < 32 ? (host->connected >> a) & 1u : 0;
    case HOST_GET_SAMPLE_CLOCK:
        // The clock advances by one per question, not by the samples processed.
        return static_cast<intptr_t>(host->clock++);
    default:
        return 0;
    }
}

void VESK_CDECL callBackOperation(void*) {}

float wildSample(FuzzedDataProvider& data)
{
    switch (data.ConsumeIntegralInRange(0, 9)) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    // Whole multiples of the smallest subnormal, zero included.
    case 3: return std::numeric_limits<float>::denorm_min() * data.ConsumeIntegralInRange(-9, 9);
    case 4: return data.ConsumeBool() ? 1e30f : -1e30f;
    case 5: return -0.0f;
    case 6: return data.ConsumeFloatingPointInRange(-0.6f, 0.6f);
    // Reaches both sides of -0.5, the mix level at and below which the module copies its input.
    case 7: {
        const std::uint32_t bits = data.ConsumeIntegral<std::uint32_t>();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    default: return data.ConsumeFloatingPointInRange(-1.0f, 1.0f);
    }
}

void processCall(Host& host, FuzzedDataProvider& data)
{
    const int start = data.ConsumeIntegralInRange(0, bufferLength);
    // From a start of 500 the count runs from -4 to 12; from 512 it runs from -4 to 0.
    const int count = data.ConsumeIntegralInRange(-4, bufferLength - start);
    host.storePinValues();
    // Copied before the heap check is armed, because these copies allocate.
    std::vector<float> before[pinTotal];
    for (int pin = 0; pin < pinTotal; ++pin)
        before[pin] = host.buffers[pin];

    heapArmed = true;
    host.record->processEntry(host.record->object, start, count);
    heapArmed = false;

    for (int pin = 0; pin < pinTotal; ++pin) {
        const bool output = pin == vesk::PIN_LEFT_OUT || pin == vesk::PIN_RIGHT_OUT;
        for (int i = 0; i < bufferLength + 2 * guardLength; ++i) {
            const int position = i - guardLength;
            // Only an output pin's samples inside the stretch may change. A count of zero or less
            // excuses none: start 10 with count -4 would need a position both at least 10 and
            // below 6.
            if (output && position >= start && position < start + count)
                continue;
            // Compares bits, since a NaN never equals itself and -0 equals 0 as floats.
            check(std::memcmp(&before[pin][i], &host.buffers[pin][i], sizeof(float)) == 0);
        }
    }
}

void event(Host& host, FuzzedDataProvider& data)
{
    HostEvent e{};
    e.timeStamp = data.ConsumeIntegral<std::int32_t>();
    const int kind = data.ConsumeIntegralInRange(0, 4);
    e.type = kind == 0 ? EVENT_PIN_STATUS : kind == 1 ? EVENT_DATA : kind == 2 ? EVENT_CALL_BACK
                                                                               : data.ConsumeIntegral<std::int32_t>();
    e.param1 = data.ConsumeBool() ? data.ConsumeIntegralInRange(0, 2) : data.ConsumeIntegral<std::int32_t>();
    e.param2 = data.ConsumeIntegral<std::int32_t>();
    // Tests the type, not the kind drawn, so an arbitrary type that happens to be the call-back
    // one also carries a real function or 0, never a random address.
    if (e.type == EVENT_CALL_BACK)
        e.extra = data.ConsumeBool() ? reinterpret_cast<intptr_t>(&callBackOperation) : 0;
    else
        e.extra = data.ConsumeBool() ? data.ConsumeIntegralInRange(-2, 22) : data.ConsumeIntegral<std::int32_t>();
    const bool nullEvent = data.ConsumeIntegralInRange(0, 15) == 0;
    heapArmed = true;
    host.record->eventEntry(host.record->object, nullEvent ? nullptr : &e);
    heapArmed = false;
}

// Answers false when the instance is gone.
bool dispatch(Host& host, FuzzedDataProvider& data)
{
    // The index drawn below runs to 10, the last of these eleven entries; the two must change
    // together.
    static const std::int32_t named[] = {0, 1, 2, 3, 6, 8, 12, 13, 4, 14, -1};
    const std::int32_t opcode = data.ConsumeBool() ? named[data.ConsumeIntegralInRange(0, 10)]
                                                   : data.ConsumeIntegral<std::int32_t>();
    const std::int32_t a = data.ConsumeBool() ? data.ConsumeIntegralInRange(-2, 12) : data.ConsumeIntegral<std::int32_t>();
    const std::int32_t b = data.ConsumeBool() ? data.ConsumeIntegralInRange(-2, 4096) : data.ConsumeIntegral<std::int32_t>();
    const float d = wildSample(data) * (data.ConsumeBool() ? 1.0f : 96000.0f);
    PinProperties scratch{};
    void* c = data.ConsumeBool() ? &scratch : nullptr;
    const intptr_t answer = host.record->dispatcherEntry(host.record, opcode, a, b, c, d);
    // Once closed, the record must not be used again, so it is cleared and the caller drops the
    // host.
    if (opcode == DISPATCH_CLOSE) {
        check(answer == 1);
        host.record = nullptr;
        return false;
    }
    // Any opcode may have been sent with any index, so the address is kept only from an answered
    // request whose pin fits the arrays.
    if (opcode == DISPATCH_GET_PIN_PROPERTIES && answer != 0 && c != nullptr && a >= 0 && a < pinTotal) {
        host.fields[a] = scratch.variableAddress;
        host.types[a] = scratch.dataType;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    check(hooksInstalled != 0);
    FuzzedDataProvider data(bytes, size);
    std::vector<std::unique_ptr<Host>> hosts;
    check(reportRegistered == 0);
    for (int action = 0; action < 256 && data.remaining_bytes() > 0; ++action, ++actionsRun) {
        const int kind = data.ConsumeIntegralInRange(0, 9);
        // With no instance yet, whatever was drawn makes one. With four already, a draw of 0 only
        // uses up an action.
        if (kind == 0 || hosts.empty()) {
            if (hosts.size() < 4) {
                // Made before the module, which is given its address.
                auto host = std::make_unique<Host>();
                const bool withCallback = data.ConsumeIntegralInRange(0, 7) != 0;
                host->record = makeModule(0, 1, withCallback ? hostCallback : nullptr,
                                          reinterpret_cast<intptr_t>(host.get()));
                check(host->record != nullptr);
                hosts.push_back(std::move(host));
            }
            continue;
        }
        Host& host = *hosts[data.ConsumeIntegralInRange<std::size_t>(0, hosts.size() - 1)];
        switch (kind) {
        case 1:
            // The host reference dangles after the erase, so nothing may use it past this case.
            if (!dispatch(host, data))
                hosts.erase(std::find_if(hosts.begin(), hosts.end(),
                                         [&](const auto& h) { return h.get() == &host; }));
            break;
        case 2: {
            // The usual set-up: describe every pin, then open.
            for (int pin = 0; pin < pinTotal; ++pin) {
                PinProperties p{};
                if (host.record->dispatcherEntry(host.record, DISPATCH_GET_PIN_PROPERTIES, pin, 0, &p, 0)) {
                    host.fields[pin] = p.variableAddress;
                    host.types[pin] = p.dataType;
                }
            }
            host.record->dispatcherEntry(host.record, DISPATCH_OPEN, 0, 0, nullptr, 0);
            break;
        }
        case 3:
            event(host, data);
            break;
        case 4:
        case 5:
            processCall(host, data);
            break;
        case 6: {
            const int pin = data.ConsumeIntegralInRange(0, pinTotal - 1);
            const int from = data.ConsumeIntegralInRange(0, bufferLength - 1);
            const int to = data.ConsumeIntegralInRange(from, bufferLength);
            const bool constant = data.ConsumeBool();
            float value = wildSample(data);
            // A constant fill repeats one value; otherwise each sample is drawn anew. Once the
            // input runs out, draws give the lowest choice, which wildSample turns into NaN.
            for (int i = from; i < to; ++i)
                host.samples(pin)[i] = constant ? value : (value = wildSample(data));
            break;
        }
        case 7:
            host.lists[data.ConsumeIntegralInRange(9, 10)] =
                data.ConsumeBool() ? data.ConsumeIntegralInRange<std::int16_t>(-1, 3)
                                   : data.ConsumeIntegral<std::int16_t>();
            break;
        case 8:
            host.pinCount = data.ConsumeBool() ? data.ConsumeIntegralInRange(0, 20)
                                               : data.ConsumeIntegralInRange(-3, 20);
            host.connected = data.ConsumeIntegral<std::uint32_t>();
            break;
        default:
            // Negative values land near the top of the unsigned range: from -1, the next question
            // gets the largest value and the one after gets 0.
            host.clock = static_cast<uintptr_t>(data.ConsumeIntegral<std::int32_t>());
            break;
        }
    }
    // Closes the remaining instances while their hosts and buffers still exist; the vector frees
    // those on return.
    for (auto& host : hosts)
        check(host->record->dispatcherEntry(host->record, DISPATCH_CLOSE, 0, 0, nullptr, 0) == 1);
    return 0;
}
