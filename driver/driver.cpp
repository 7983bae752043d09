#include "driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vesk::driver {

#define VESK_TEXT_OF(x) #x
#define VESK_TEXT(x) VESK_TEXT_OF(x)

namespace {

std::int16_t itemsIn(const char* list)
{
    std::int16_t items = list != nullptr && *list != '\0' ? 1 : 0;
    for (const char* c = list; c != nullptr && *c != '\0'; ++c)
        items = static_cast<std::int16_t>(items + (*c == ','));
    return items;
}

std::uint32_t bitsOf(const float* sample)
{
    std::uint32_t bits;
    std::memcpy(&bits, sample, sizeof bits);
    return bits;
}

// The last of `count` samples that differs from the one before it, the first
// compared with the value held before them; -1 when all hold it.
std::int32_t lastChange(const float* samples, std::int32_t count, std::uint32_t heldBits)
{
    if (count <= 0)
        return -1;
    // A moving signal, as noise or music is, tells by its last sample.
    const std::uint32_t last = bitsOf(samples + count - 1);
    if (last != (count > 1 ? bitsOf(samples + count - 2) : heldBits))
        return count - 1;
    // A held input is the common case otherwise: one pass that the
    // compiler vectorises tells, and only a change is searched for.
    std::uint32_t differences = bitsOf(samples) ^ heldBits;
    for (std::int32_t i = 1; i < count; ++i)
        differences |= bitsOf(samples + i) ^ bitsOf(samples + i - 1);
    for (std::int32_t i = count - 1; differences != 0 && i >= 0; --i)
        if (bitsOf(samples + i) != (i > 0 ? bitsOf(samples + i - 1) : heldBits))
            return i;
    return -1;
}

// The last of `count` samples that steps from the one before it by more
// than `bound`, the first compared with the value held before them; -1
// when none does.
std::int32_t lastHeardStep(const float* samples, std::int32_t count, std::uint32_t heldBits, float bound)
{
    float before = 0.0f;
    std::memcpy(&before, &heldBits, sizeof before);
    std::int32_t last = -1;
    for (std::int32_t i = 0; i < count; ++i) {
        if (std::fabs(samples[i] - before) > bound)
            last = i;
        before = samples[i];
    }
    return last;
}

} // namespace

const char* describe(Refusal refusal)
{
    switch (refusal) {
    case Refusal::none:
        break;
    case Refusal::pastLimit:
        return "the host side takes blocks and calls of 1 to " VESK_TEXT(VESK_DRIVER_MAX_CALL) " frames and up to " VESK_TEXT(
            VESK_DRIVER_MAX_PINS) " pins";
    case Refusal::noModule:
        return "the library describes no module type or makes no instance (it may be out of memory)";
    case Refusal::pinsDoNotMatch:
        return "the library's pins are not the ones this host drives";
    case Refusal::noMemory:
        return "there is not enough memory for the host side";
    }
    return "opened";
}

std::unique_ptr<Driver> Driver::open(GetModulePropertiesFunction getModuleProperties,
                                     MakeModuleFunction makeModule, const PinRole* roles,
                                     std::int32_t pinCount, const Settings& settings, Refusal* refusal)
{
    Refusal ignored;
    Refusal& why = refusal != nullptr ? *refusal : ignored;
    why = Refusal::none;
    if (pinCount < 0 || pinCount > maxPins || settings.blockSize <= 0 || settings.blockSize > maxCall ||
        settings.longestCall < 0 || settings.longestCall > maxCall) {
        why = Refusal::pastLimit;
        return nullptr;
    }
    std::unique_ptr<Driver> driver(new (std::nothrow) Driver(roles, pinCount, settings));
    if (driver == nullptr) {
        why = Refusal::noMemory;
        return nullptr;
    }
    if (!driver->giveBuffers(driver->controlStorage, driver->controls, &Pin::samples) ||
        !driver->giveBuffers(driver->inputCopies, driver->inputs, &Pin::copy)) {
        why = Refusal::noMemory;
        return nullptr;
    }
    why = driver->openInstance(getModuleProperties, makeModule);
    if (why != Refusal::none)
        return nullptr;
    return driver;
}

// A buffer of the longest call's length for every pin of `list`, as the
// pin's `buffer`, all from one allocation of silence. At most maxPins of
// maxCall samples: the size cannot wrap.
bool Driver::giveBuffers(std::unique_ptr<float[]>& storage, const PinList& list, float* Pin::*buffer)
{
    storage.reset(new (std::nothrow)
                      float[static_cast<std::size_t>(list.count) * static_cast<std::size_t>(longest)]());
    if (storage == nullptr && list.count > 0)
        return false;
    float* next = storage.get();
    for (std::int32_t pin : list) {
        pins[pin].*buffer = next;
        next += longest;
    }
    return true;
}

Driver::Driver(const PinRole* roles, std::int32_t pinCount, const Settings& settings)
    : settings(settings), pinCount(pinCount), unconnected(settings.unconnected),
      longest(settings.longestCall > 0 ? settings.longestCall : settings.blockSize),
      quietBeforeHeld(std::max<std::int64_t>(settings.quietOutputBeforeHeld, settings.blockSize)),
      quietOutputFrames(quietBeforeHeld)
{
    for (std::int32_t pin = 0; pin < pinCount; ++pin) {
        pins[pin].role = roles[pin];
        switch (roles[pin]) {
        case PinRole::signalIn:
            inputs.add(pin);
            signals.add(pin);
            if (connected(pin))
                connectedInputs.add(pin);
            break;
        case PinRole::signalOut:
            outputs.add(pin);
            signals.add(pin);
            break;
        case PinRole::control:
            controls.add(pin);
            break;
        case PinRole::list:
            lists.add(pin);
            break;
        }
    }
}

Driver::~Driver()
{
    if (record != nullptr)
        dispatch(DISPATCH_CLOSE);
}

intptr_t Driver::dispatch(std::int32_t opcode, std::int32_t a, std::int32_t b, void* c, float d)
{
    return record->dispatcherEntry(record, opcode, a, b, c, d);
}

// The modular host's order: describe the module type, make an instance, set
// rate and block size, read every pin's description, open, then tell the
// instance the status of each input pin.
Refusal Driver::openInstance(GetModulePropertiesFunction getModuleProperties, MakeModuleFunction makeModule)
{
    ModuleProperties properties{};
    if (getModuleProperties(0, &properties) != 1)
        return Refusal::noModule;
    record = makeModule(0, 1, &Driver::answer, reinterpret_cast<intptr_t>(this));
    if (record == nullptr)
        return Refusal::noModule;
    dispatch(DISPATCH_SET_SAMPLE_RATE, 0, 0, nullptr, settings.sampleRate);
    dispatch(DISPATCH_SET_BLOCK_SIZE, 0, settings.blockSize);
    for (std::int32_t pin = 0; pin < pinCount; ++pin) {
        PinProperties description{};
        const std::int32_t wanted = pins[pin].role == PinRole::list ? PIN_TYPE_LIST : PIN_TYPE_AUDIO;
        if (dispatch(DISPATCH_GET_PIN_PROPERTIES, pin, 0, &description) == 0 || description.dataType != wanted ||
            description.variableAddress == nullptr)
            return Refusal::pinsDoNotMatch;
        pins[pin].field = description.variableAddress;
        if (pins[pin].role == PinRole::list)
            pins[pin].items = itemsIn(description.listText);
    }
    dispatch(DISPATCH_OPEN);
    for (std::int32_t pin = 0; pin < pinCount; ++pin) {
        if (pins[pin].role == PinRole::signalOut)
            continue;
        const bool streaming = pins[pin].role == PinRole::signalIn && connected(pin);
        watches[pin].streaming = streaming;
        sendPinStatus(pin, streaming ? PIN_STREAMING : PIN_STATIC);
    }
    return Refusal::none;
}

void Driver::run(std::int32_t count)
{
    if (count <= 0)
        return;
    for (std::int32_t pin : signals)
        if (pins[pin].samples == nullptr && (pins[pin].role == PinRole::signalOut || connected(pin)))
            return;
    // Asleep through the whole run, as its calls one by one would find: the
    // run is silence at the cost of one look at the inputs.
    if (sleeping && plugged == 0 && staysAsleep(count)) {
        for (std::int32_t pin : connectedInputs) {
            watches[pin].heldFor += count;
            watches[pin].stillFor += count;
        }
        passAsleep(0, count);
        return;
    }
    std::int32_t offset = 0;
    do {
        std::int32_t length = std::min(count - offset, longest);
        const std::int32_t rest = count - offset - length, borrowed = settings.shortestCall - rest;
        if (rest > 0 && borrowed > 0 && length - borrowed >= settings.shortestCall)
            length -= borrowed;
        if (length < settings.shortestCall && length > 1)
            length = 1;
        call(offset, length);
        offset += length;
    } while (offset < count);
}

void Driver::call(std::int32_t offset, std::int32_t count)
{
    // Every event of this call and the call itself happen at its first frame.
    sampleClock = static_cast<intptr_t>(frames);
    followControls();
    followPlugs();
    const bool mayHaveSignal = settings.reportHeldInputs ? watchInputs(offset, count) : true;
    if (sleeping) {
        // Inputs that held zero throughout carry no signal: no second look.
        if (!mayHaveSignal || !inputHasSignal(offset, count)) {
            passAsleep(offset, count);
            return;
        }
        // A signal that has not changed (the same value since before the
        // module slept) wakes it too: its first input is reported streaming.
        if (inputs.count > 0) {
            sendPinStatus(inputs.pin[0], PIN_STREAMING);
            watches[inputs.pin[0]].streaming = true;
        }
    }
    const std::int32_t quiet = silentTail(connectedInputs, offset, count);
    quietInputFrames = quiet == count ? quietInputFrames + count : quiet;
    storePinValues(offset, count);
    silenceOutputs(offset, count);
    sleepAsked = false;
    record->processEntry(record->object, 0, count);
    // A module asks for sleep once it hears nothing new, and then it has
    // faded out; but one that never saw its input change (a click alone in a
    // call after it slept, or calls too short to show a change) asks before
    // its echoes have died away. So it is put aside only once its inputs
    // have been silent for as long as its host expects a module to hold on
    // after its input stops, and its outputs for a block: a tail is never
    // cut short, whatever the calls' lengths (a tail can cross zero in one
    // sample).
    const std::int32_t quietOut = silentTail(outputs, offset, count);
    quietOutputFrames = quietOut == count ? quietOutputFrames + count : quietOut;
    sleeping = sleepAsked && quietInputFrames >= settings.quietInputBeforeSleep && quietOutputFrames >= settings.blockSize;
    frames += count;
}

// Frames that a sleeping instance, put aside, sits out: silence, with inputs
// that held zero.
void Driver::passAsleep(std::int32_t offset, std::int32_t count)
{
    silenceOutputs(offset, count);
    quietInputFrames += count;
    quietOutputFrames += count;
    frames += count;
}

bool Driver::controlMoved(const Pin& p) const
{
    const float value = p.volts / VESK_VOLTS_PER_UNIT;
    return std::memcmp(&value, &p.lastValue, sizeof value) != 0;
}

// A control whose value at the call's first frame differs from the previous
// call's gets a one-off status event, and so does a list whose item changed;
// the first call only learns the values, as a host that set its pins before
// opening would.
void Driver::followControls()
{
    if (controlsKnown && !pinsSet)
        return;
    pinsSet = false;
    for (std::int32_t pin : controls) {
        Pin& p = pins[pin];
        if (controlsKnown && !controlMoved(p))
            continue;
        if (controlsKnown)
            sendPinStatus(pin, PIN_ONE_OFF);
        p.lastValue = p.volts / VESK_VOLTS_PER_UNIT;
        p.filled = 0;
    }
    for (std::int32_t pin : lists) {
        Pin& p = pins[pin];
        if (controlsKnown && p.item != p.lastItem)
            sendPinStatus(pin, PIN_ONE_OFF);
        p.lastItem = p.item;
    }
    controlsKnown = true;
}

void Driver::setConnected(std::int32_t pin, bool connect)
{
    if (!fits(pin, PinRole::signalIn) || connect == connected(pin))
        return;
    const std::uint64_t bit = std::uint64_t{1} << pin;
    unconnected = connect ? unconnected & ~bit : unconnected | bit;
    plugged ^= bit;
    connectedInputs.count = 0;
    for (std::int32_t input : inputs)
        if (connected(input))
            connectedInputs.add(input);
}

// A cable plugged or pulled since the last call: the module hears it at
// this call's first frame, as the modular host tells it, and a plugged
// input's watch starts afresh, as at open.
void Driver::followPlugs()
{
    for (std::int32_t pin : inputs) {
        if ((plugged >> pin & 1u) == 0)
            continue;
        watches[pin] = InputWatch{};
        watches[pin].streaming = connected(pin);
        sendPinStatus(pin, connected(pin) ? PIN_STREAMING : PIN_STATIC);
    }
    plugged = 0;
}

// The held-input rule, call by call: a status event only when a connected
// input starts or stops holding its value for the block size. Answers false
// when every input held zero (either sign) all through the call.
bool Driver::watchInputs(std::int32_t offset, std::int32_t count)
{
    bool mayHaveSignal = false;
    for (std::int32_t pin : connectedInputs) {
        InputWatch& watch = watches[pin];
        const float* samples = pins[pin].samples + offset;
        const std::int32_t changedAt = lastChange(samples, count, watch.heldBits);
        // A step is a change too: none to look for where nothing changed.
        const std::int32_t steppedAt =
            changedAt >= 0 ? lastHeardStep(samples, count, watch.heldBits, settings.heardStep) : -1;
        mayHaveSignal = mayHaveSignal || changedAt >= 0 || (watch.heldBits & 0x7FFFFFFFu) != 0;
        if (changedAt >= 0) {
            // A change after a block or more of one value is told even when
            // the input was never reported held: the module may have
            // stopped of its own accord meanwhile, and one that watches its
            // input wakes only for a rising left sample, so a falling or
            // right-hand click would go unheard, dry sound and all. An input
            // whose bits move but by no step the module hears counts as
            // holding.
            const bool afterAHold = watch.heldFor >= settings.blockSize ||
                                    (steppedAt >= 0 && watch.stillFor >= settings.blockSize);
            std::memcpy(&watch.heldBits, samples + count - 1, sizeof watch.heldBits);
            watch.heldFor = count - changedAt;
            if (!watch.streaming || afterAHold) {
                sendPinStatus(pin, PIN_STREAMING);
                watch.streaming = true;
            }
        } else {
            watch.heldFor += count;
        }
        watch.stillFor = steppedAt >= 0 ? count - steppedAt : watch.stillFor + count;
        // Held while the outputs still sound, or before an echo has had the
        // time to reach them, an input is still heard through them: a
        // module that never saw it change (a click or burst between a
        // call's first and last samples, or calls too short to show a
        // change) would otherwise stop with its tail still to come.
        if (watch.streaming && watch.heldFor >= settings.blockSize && quietOutputFrames >= quietBeforeHeld) {
            sendPinStatus(pin, PIN_STATIC);
            watch.streaming = false;
        }
    }
    return mayHaveSignal;
}

// True when no call of the run would wake the instance: no control or list
// changed, and every connected input holds, all through the run, the value
// it held (with the held-input rule, already reported as not streaming) or,
// without the rule, zero.
bool Driver::staysAsleep(std::int32_t count) const
{
    if (!controlsKnown)
        return false;
    if (pinsSet) {
        for (std::int32_t pin : controls)
            if (controlMoved(pins[pin]))
                return false;
        for (std::int32_t pin : lists)
            if (pins[pin].item != pins[pin].lastItem)
                return false;
    }
    if (!settings.reportHeldInputs)
        return !inputHasSignal(0, count);
    for (std::int32_t pin : connectedInputs) {
        const InputWatch& watch = watches[pin];
        // A held value other than zero wakes a sleeping instance.
        if (watch.streaming || (watch.heldBits & 0x7FFFFFFFu) != 0)
            return false;
        std::uint32_t differences = 0;
        for (std::int32_t i = 0; i < count; ++i)
            differences |= bitsOf(pins[pin].samples + i) ^ watch.heldBits;
        if (differences != 0)
            return false;
    }
    return true;
}

bool Driver::inputHasSignal(std::int32_t offset, std::int32_t count) const
{
    for (std::int32_t pin : connectedInputs) {
        const float* samples = pins[pin].samples + offset;
        for (std::int32_t i = 0; i < count; ++i)
            if (samples[i] != 0.0f)
                return true;
    }
    return false;
}

// The frames at the end of the call in which every pin of `list` is zero:
// the connected inputs, or the outputs.
std::int32_t Driver::silentTail(const PinList& list, std::int32_t offset, std::int32_t count) const
{
    std::int32_t silent = count;
    for (std::int32_t pin : list) {
        const float* samples = pins[pin].samples + offset;
        std::int32_t zeros = 0;
        while (zeros < silent && samples[count - 1 - zeros] == 0.0f)
            ++zeros;
        silent = zeros;
    }
    return silent;
}

// Before every call, as the contract asks: each pin's value at the address
// its description gave, every buffer holding the call's samples from 0 on.
// A control buffer is refilled only as far as a call reaches beyond what
// already holds the current value.
void Driver::storePinValues(std::int32_t offset, std::int32_t count)
{
    for (std::int32_t pin : signals) {
        Pin& p = pins[pin];
        float* buffer = p.samples != nullptr ? p.samples + offset : nullptr;
        if (buffer == nullptr) {
            // An unplugged input the user gave no buffer: silence.
            std::fill_n(p.copy, count, 0.0f);
            buffer = p.copy;
        } else if (p.role == PinRole::signalIn && sharesAnOutput(buffer, offset, count)) {
            std::copy_n(buffer, count, p.copy);
            buffer = p.copy;
        }
        std::memcpy(p.field, &buffer, sizeof buffer);
    }
    for (std::int32_t pin : controls) {
        Pin& p = pins[pin];
        if (p.filled < count) {
            std::fill(p.samples + p.filled, p.samples + count, p.lastValue);
            p.filled = count;
        }
        std::memcpy(p.field, &p.samples, sizeof p.samples);
    }
    for (std::int32_t pin : lists)
        std::memcpy(pins[pin].field, &pins[pin].item, sizeof pins[pin].item);
}

// Whether an output's samples of the call overlap the input's, wherever in
// the user's memory either lies.
bool Driver::sharesAnOutput(const float* input, std::int32_t offset, std::int32_t count) const
{
    const auto from = reinterpret_cast<std::uintptr_t>(input);
    const std::uintptr_t length = static_cast<std::uintptr_t>(count) * sizeof(float);
    for (std::int32_t pin : outputs) {
        const auto output = reinterpret_cast<std::uintptr_t>(pins[pin].samples + offset);
        if (from < output + length && output < from + length)
            return true;
    }
    return false;
}

// Silence over the frames of every output: what an instance put aside
// sounds like, and what the outputs hold before a call. The modular host's
// output buffers hold silence where a call writes nothing (an instance that
// watches its input writes nothing); a user's may hold anything, an input's
// samples included when they share it: the module has its copy by now.
void Driver::silenceOutputs(std::int32_t offset, std::int32_t count)
{
    for (std::int32_t pin : outputs)
        std::fill_n(pins[pin].samples + offset, count, 0.0f);
}

void Driver::sendPinStatus(std::int32_t pin, std::int32_t status)
{
    HostEvent event{};
    event.type = EVENT_PIN_STATUS;
    event.param1 = status;
    event.extra = pin;
    record->eventEntry(record->object, &event);
    // An event may change the module's mind about sleeping; it says so again
    // at the end of its next call if it still wants to.
    sleeping = false;
}

intptr_t VESK_CDECL Driver::answer(ModuleRecord* instance, std::int32_t opcode, std::int32_t a, std::int32_t,
                                   intptr_t, std::int32_t)
{
    auto* driver = reinterpret_cast<Driver*>(instance->hostData);
    switch (opcode) {
    case HOST_GET_PIN_COUNT:
        return driver->pinCount;
    case HOST_IS_PIN_CONNECTED:
        return a >= 0 && a < driver->pinCount && driver->connected(a) ? 1 : 0;
    case HOST_GET_SAMPLE_CLOCK:
        return driver->sampleClock;
    case HOST_GET_PIN_BUFFER:
        if (a < 0 || a >= driver->pinCount)
            return 0;
        if (driver->pins[a].role == PinRole::list)
            return reinterpret_cast<intptr_t>(&driver->pins[a].item);
        return reinterpret_cast<intptr_t>(driver->pins[a].samples);
    case HOST_REQUEST_SLEEP:
        driver->sleepAsked = true;
        if (driver->settings.observer != nullptr)
            driver->settings.observer->sleepRequested();
        return 0;
    case HOST_PROCESS_FUNCTION_CHANGED:
        if (driver->settings.observer != nullptr)
            driver->settings.observer->processFunctionChanged(instance->processEntry);
        return 0;
    default:
        return 0;
    }
}

} // namespace vesk::driver
