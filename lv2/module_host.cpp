#include "module_host.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "host/exports.h"

namespace vesk::lv2 {

namespace {

constexpr std::int32_t pinCount = PORT_COUNT;

// The data type a port's pin must have: sample buffers for audio and
// control ports, item indices for lists. An instance whose pins differ from
// the ports is refused.
std::int32_t typeFor(PortKind kind)
{
    return kind == PortKind::list ? PIN_TYPE_LIST : PIN_TYPE_AUDIO;
}

std::int16_t itemsIn(const char* list)
{
    std::int16_t items = list != nullptr && *list != '\0' ? 1 : 0;
    for (const char* c = list; c != nullptr && *c != '\0'; ++c)
        items = static_cast<std::int16_t>(items + (*c == ','));
    return items;
}

intptr_t dispatch(ModuleRecord* record, std::int32_t opcode, std::int32_t a = 0,
                  std::int32_t b = 0, void* c = nullptr, float d = 0.0f)
{
    return record->dispatcherEntry(record, opcode, a, b, c, d);
}

// The list item an LV2 control value selects: the nearest, within the list.
std::int16_t listItem(float value, std::int16_t items)
{
    if (!(value > 0.0f))
        return 0;
    const float highest = static_cast<float>(items - 1);
    return static_cast<std::int16_t>(std::min(value, highest) + 0.5f);
}

// In frames; none at a rate that is not one.
std::int64_t halfASecond(float sampleRate)
{
    return sampleRate > 0.0f && sampleRate < 1e9f ? static_cast<std::int64_t>(sampleRate) / 2 : 0;
}

} // namespace

ModuleHost* ModuleHost::create(float sampleRate)
{
    auto* host = new (std::nothrow) ModuleHost(sampleRate);
    if (host == nullptr)
        return nullptr;
    host->record = host->openInstance();
    if (host->record == nullptr) {
        delete host;
        return nullptr;
    }
    host->restart();
    return host;
}

ModuleHost::ModuleHost(float sampleRate)
    : sampleRate(sampleRate), quietBeforeSleep(halfASecond(sampleRate))
{
}

ModuleHost::~ModuleHost()
{
    closeInstance();
}

// The modular host's order: describe the module type, make an instance, set
// rate and block size, read every pin's description, open, then tell the
// instance the status of each input pin.
ModuleRecord* ModuleHost::openInstance()
{
    ModuleProperties properties{};
    if (getModuleProperties(0, &properties) != 1)
        return nullptr;
    ModuleRecord* instance = makeModule(0, 1, &ModuleHost::answer, reinterpret_cast<intptr_t>(this));
    if (instance == nullptr)
        return nullptr;

    dispatch(instance, DISPATCH_SET_SAMPLE_RATE, 0, 0, nullptr, sampleRate);
    dispatch(instance, DISPATCH_SET_BLOCK_SIZE, 0, blockLength);
    void* fields[PORT_COUNT] = {};
    for (std::int32_t pin = 0; pin < pinCount; ++pin) {
        PinProperties description{};
        if (dispatch(instance, DISPATCH_GET_PIN_PROPERTIES, pin, 0, &description) == 0 ||
            description.dataType != typeFor(portKinds[pin]) || description.variableAddress == nullptr) {
            dispatch(instance, DISPATCH_CLOSE);
            return nullptr;
        }
        fields[pin] = description.variableAddress;
        if (portKinds[pin] == PortKind::list)
            listItemCount[pin] = itemsIn(description.listText);
    }
    std::copy(std::begin(fields), std::end(fields), std::begin(pinFields));
    dispatch(instance, DISPATCH_OPEN);
    sampleClock = 0;
    for (std::int32_t pin = 0; pin < pinCount; ++pin) {
        if (portKinds[pin] == PortKind::audioOut)
            continue;
        const bool streaming = portKinds[pin] == PortKind::audioIn;
        sendPinStatus(instance, pin, streaming ? PIN_STREAMING : PIN_STATIC);
    }
    return instance;
}

void ModuleHost::restart()
{
    for (InputWatch& watch : inputWatch)
        watch = InputWatch{};
    frame = 0;
    sampleClock = 0;
    quietInputFrames = 0;
    sleeping = false;
    controlsKnown = false;
    ran = false;
}

void ModuleHost::closeInstance()
{
    if (record != nullptr)
        dispatch(record, DISPATCH_CLOSE);
    record = nullptr;
}

bool ModuleHost::reset()
{
    if (ran) {
        // The new instance's pin fields replace the old one's only once it
        // exists, so a refusal leaves the old instance usable.
        ModuleRecord* fresh = openInstance();
        if (fresh == nullptr)
            return false;
        closeInstance();
        record = fresh;
    }
    restart();
    return true;
}

void ModuleHost::connect(std::uint32_t port, void* data)
{
    if (port < PORT_COUNT)
        ports[port] = static_cast<float*>(data);
}

void ModuleHost::run(std::uint32_t count)
{
    for (float* port : ports)
        if (port == nullptr)
            return;
    ran = true;
    std::uint32_t offset = 0;
    do {
        const auto length = static_cast<std::int32_t>(
            std::min<std::uint32_t>(count - offset, static_cast<std::uint32_t>(blockLength)));
        call(offset, length);
        offset += static_cast<std::uint32_t>(length);
    } while (offset < count);
}

void ModuleHost::call(std::uint32_t offset, std::int32_t count)
{
    // Every event of this call and the call itself happen at its first frame.
    sampleClock = static_cast<intptr_t>(frame);
    followControls();
    const bool mayHaveSignal = watchInputs(offset, count);
    if (sleeping) {
        // Inputs that held zero throughout carry no signal: no second look.
        if (!mayHaveSignal || !inputHasSignal(offset, count)) {
            silence(offset, count);
            frame += count;
            return;
        }
        // A signal that has not changed (the same value since before the
        // module slept) wakes it too.
        sendPinStatus(record, PORT_L_IN, PIN_STREAMING);
        inputWatch[PORT_L_IN].streaming = true;
    }
    const std::int32_t quiet = silentTail(PORT_L_IN, PORT_R_IN, offset, count);
    quietInputFrames = quiet == count ? quietInputFrames + count : quiet;
    storePinValues(offset, count);
    clearOutputsForCall(offset, count);
    sleepRequested = false;
    record->processEntry(record->object, 0, count);
    // A module asks for sleep once it hears nothing new, and then it has
    // faded out; but one that never saw its input change (a click alone in
    // a call after it slept) asks before its first echo arrives. So it is
    // put aside only once its inputs have been silent for half a second, the
    // module's own hang time, and its outputs are silent: a tail is never
    // cut short.
    sleeping = sleepRequested && quietInputFrames >= quietBeforeSleep &&
               (count == 0 ||
                (ports[PORT_L_OUT][offset + count - 1] == 0.0f && ports[PORT_R_OUT][offset + count - 1] == 0.0f));
    frame += count;
}

// A control whose value at the call's first frame differs from the previous
// call's gets a one-off status event; the first call after a reset only
// learns the values, as a host that set its pins before opening would.
void ModuleHost::followControls()
{
    for (std::uint32_t port = 0; port < PORT_COUNT; ++port) {
        if (!isControl(port))
            continue;
        const float value = *ports[port] / 10.0f;
        if (controlsKnown && std::memcmp(&value, &lastControl[port], sizeof value) == 0)
            continue;
        if (controlsKnown)
            sendPinStatus(record, static_cast<std::int32_t>(port), PIN_ONE_OFF);
        lastControl[port] = value;
        controlFilled[controlsBefore(port)] = 0;
    }
    for (std::uint32_t port = 0; port < PORT_COUNT; ++port) {
        if (portKinds[port] != PortKind::list)
            continue;
        const std::int16_t item = listItem(*ports[port], listItemCount[port]);
        if (controlsKnown && item != listItems[port])
            sendPinStatus(record, static_cast<std::int32_t>(port), PIN_ONE_OFF);
        listItems[port] = item;
    }
    controlsKnown = true;
}

// Answers false when both inputs held zero (either sign) all through the call.
bool ModuleHost::watchInputs(std::uint32_t offset, std::int32_t count)
{
    bool mayHaveSignal = false;
    for (std::uint32_t pin : {PORT_L_IN, PORT_R_IN}) {
        InputWatch& watch = inputWatch[pin];
        const float* samples = ports[pin] + offset;
        // The last sample that differs from the one before it, the first
        // one compared with the value held before the call. A held input
        // is the common case: one pass that the compiler vectorises tells.
        std::uint32_t differences = 0;
        if (count > 0) {
            std::uint32_t first;
            std::memcpy(&first, samples, sizeof first);
            differences = first ^ watch.heldBits;
        }
        for (std::int32_t i = 1; i < count; ++i) {
            std::uint32_t bits, before;
            std::memcpy(&bits, samples + i, sizeof bits);
            std::memcpy(&before, samples + i - 1, sizeof before);
            differences |= bits ^ before;
        }
        std::int32_t changedAt = -1;
        for (std::int32_t i = count - 1; differences != 0 && i >= 0 && changedAt < 0; --i) {
            std::uint32_t bits, before = watch.heldBits;
            std::memcpy(&bits, samples + i, sizeof bits);
            if (i > 0)
                std::memcpy(&before, samples + i - 1, sizeof before);
            if (bits != before)
                changedAt = i;
        }
        mayHaveSignal = mayHaveSignal || changedAt >= 0 || (watch.heldBits & 0x7FFFFFFFu) != 0;
        if (changedAt >= 0) {
            std::memcpy(&watch.heldBits, samples + count - 1, sizeof watch.heldBits);
            watch.heldFor = count - changedAt;
            if (!watch.streaming) {
                sendPinStatus(record, static_cast<std::int32_t>(pin), PIN_STREAMING);
                watch.streaming = true;
            }
        } else {
            watch.heldFor += count;
        }
        if (watch.streaming && watch.heldFor >= blockLength) {
            sendPinStatus(record, static_cast<std::int32_t>(pin), PIN_STATIC);
            watch.streaming = false;
        }
    }
    return mayHaveSignal;
}

std::int32_t ModuleHost::silentTail(std::uint32_t first, std::uint32_t second, std::uint32_t offset,
                                    std::int32_t count) const
{
    const float* a = ports[first] + offset;
    const float* b = ports[second] + offset;
    std::int32_t silent = 0;
    while (silent < count && a[count - 1 - silent] == 0.0f && b[count - 1 - silent] == 0.0f)
        ++silent;
    return silent;
}

bool ModuleHost::inputHasSignal(std::uint32_t offset, std::int32_t count) const
{
    const float* left = ports[PORT_L_IN] + offset;
    const float* right = ports[PORT_R_IN] + offset;
    for (std::int32_t i = 0; i < count; ++i)
        if (left[i] != 0.0f || right[i] != 0.0f)
            return true;
    return false;
}

void ModuleHost::silence(std::uint32_t offset, std::int32_t count)
{
    std::fill_n(ports[PORT_L_OUT] + offset, count, 0.0f);
    std::fill_n(ports[PORT_R_OUT] + offset, count, 0.0f);
}

// The modular host's output buffers hold silence where a call writes
// nothing (an instance that watches its input writes nothing); LV2's hold
// whatever was there. Outputs that share a buffer with an input keep it.
void ModuleHost::clearOutputsForCall(std::uint32_t offset, std::int32_t count)
{
    for (std::uint32_t output : {PORT_L_OUT, PORT_R_OUT})
        if (ports[output] != ports[PORT_L_IN] && ports[output] != ports[PORT_R_IN])
            std::fill_n(ports[output] + offset, count, 0.0f);
}

// Before every call, as the contract asks: each pin's value at the address
// its description gave, every buffer holding the call's samples from 0 on.
// A control buffer is refilled only as far as a call reaches beyond what
// already holds the current value.
void ModuleHost::storePinValues(std::uint32_t offset, std::int32_t count)
{
    for (std::uint32_t pin = 0; pin < PORT_COUNT; ++pin) {
        if (portKinds[pin] == PortKind::list) {
            std::memcpy(pinFields[pin], &listItems[pin], sizeof listItems[pin]);
            continue;
        }
        float* buffer = ports[pin] + offset;
        if (isControl(pin)) {
            const std::uint32_t control = controlsBefore(pin);
            buffer = controlBuffers[control];
            if (controlFilled[control] < count) {
                std::fill(buffer + controlFilled[control], buffer + count, lastControl[pin]);
                controlFilled[control] = count;
            }
        }
        std::memcpy(pinFields[pin], &buffer, sizeof buffer);
    }
}

void ModuleHost::sendPinStatus(ModuleRecord* instance, std::int32_t pin, std::int32_t status)
{
    HostEvent event{};
    event.type = EVENT_PIN_STATUS;
    event.param1 = status;
    event.extra = pin;
    instance->eventEntry(instance->object, &event);
    // An event may change the module's mind about sleeping; it says so again
    // at the end of its next call if it still wants to.
    sleeping = false;
}

intptr_t VESK_CDECL ModuleHost::answer(ModuleRecord* instance, std::int32_t opcode, std::int32_t a,
                                       std::int32_t, intptr_t, std::int32_t)
{
    auto* host = reinterpret_cast<ModuleHost*>(instance->hostData);
    switch (opcode) {
    case HOST_GET_PIN_COUNT:
        return pinCount;
    case HOST_IS_PIN_CONNECTED:
        // An LV2 host connects every port; a mono source arrives on both inputs.
        return a >= 0 && a < pinCount ? 1 : 0;
    case HOST_GET_SAMPLE_CLOCK:
        return host->sampleClock;
    case HOST_GET_PIN_BUFFER:
        if (a < 0 || a >= pinCount)
            return 0;
        if (portKinds[a] == PortKind::list)
            return reinterpret_cast<intptr_t>(&host->listItems[a]);
        if (isControl(a))
            return reinterpret_cast<intptr_t>(host->controlBuffers[controlsBefore(static_cast<std::uint32_t>(a))]);
        return reinterpret_cast<intptr_t>(host->ports[a]);
    case HOST_REQUEST_SLEEP:
        host->sleepRequested = true;
        return 0;
    default:
        return 0;
    }
}

} // namespace vesk::lv2
