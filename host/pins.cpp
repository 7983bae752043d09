// Pin creation at open and the handling of host events.
#include <cstdlib>
#include <cstring>
#include <new>

#include "module_base.h"

namespace vesk {

namespace {

// The Pin array's storage begins with its length, so that an instance holds
// no more than its pointer to the first Pin.
struct PinArrayHead {
    // The alignment makes the head's size a multiple of Pin's alignment, so the first Pin placed
    // right behind it is aligned too.
    alignas(Pin) std::int32_t count;
};

PinArrayHead* headOf(Pin* pins)
{
    // Valid only for the pointer to the first Pin of an array made by open; null or a later
    // element would give a wrong head.
    return reinterpret_cast<PinArrayHead*>(reinterpret_cast<unsigned char*>(pins) - sizeof(PinArrayHead));
}

bool isSkipped(const PinProperties& description)
{
    return (description.flags & PIN_FLAG_SKIP) != 0 && (description.flags & PIN_FLAG_KEEP) == 0;
}

bool describeInto(ModuleBase& module, std::int32_t index, PinProperties& description)
{
    // Fields that describePin leaves unset then read as a null address and no flags.
    std::memset(&description, 0, sizeof description);
    return module.describePin(index, &description);
}

} // namespace

void Pin::setUp(void* variableAddress, std::int32_t describedType)
{
    dataType = describedType;
    status = PIN_STATIC;
    inlineValue = 0;
    if (variableAddress != nullptr) {
        valuePointer = variableAddress;
        return;
    }
    switch (describedType) {
    case PIN_TYPE_LIST:
    case PIN_TYPE_BYTE:
    case PIN_TYPE_VALUE32:
    case PIN_TYPE_VALUE32_B:
        valuePointer = &inlineValue;
        break;
    case PIN_TYPE_AUDIO:
        // The host's answer is kept as a value, so valuePointer leads to the slot holding the
        // buffer address, one step further than a direct sample pointer.
        inlineValue = owner->callHost(HOST_GET_PIN_BUFFER, pinIndex);
        valuePointer = &inlineValue;
        break;
    default:
        valuePointer = nullptr;
        break;
    }
}

std::int32_t ModuleBase::pinCount() const
{
    return pins != nullptr ? headOf(pins)->count : 0;
}

void ModuleBase::releasePins()
{
    if (pins == nullptr)
        return;
    PinArrayHead* head = headOf(pins);
    // The Pins go before the head, because the loop still reads its count.
    for (std::int32_t i = 0; i < head->count; ++i)
        pins[i].~Pin();
    head->~PinArrayHead();
    std::free(head);
    pins = nullptr;
}

void ModuleBase::open()
{
    // A second open starts over with fresh Pins.
    releasePins();

    const std::int32_t count = static_cast<std::int32_t>(callHost(HOST_GET_PIN_COUNT));
    if (count <= 0)
        return;
    // The byte size must not wrap in 32-bit arithmetic, and a refused
    // allocation simply leaves the instance without Pins.
    if (static_cast<std::size_t>(count) > (SIZE_MAX - sizeof(PinArrayHead)) / sizeof(Pin))
        return;
    void* storage = std::malloc(sizeof(PinArrayHead) + static_cast<std::size_t>(count) * sizeof(Pin));
    if (storage == nullptr)
        return;
    new (storage) PinArrayHead{count};
    pins = reinterpret_cast<Pin*>(static_cast<unsigned char*>(storage) + sizeof(PinArrayHead));
    // Each Pin is constructed before the first is described, so releasePins can destroy the full
    // count even after an early return.
    for (std::int32_t i = 0; i < count; ++i)
        new (&pins[i]) Pin(this, i);

    PinProperties description;
    std::int32_t next = 0;
    std::int32_t described = 0;
    // The two counters part at skipped descriptions: with the second of three skipped, described
    // ends at 3 but next at 2.
    for (;; ++described) {
        if (!describeInto(*this, described, description))
            break;
        if (next == count)
            return;
        if (!isSkipped(description)) {
            pins[next].setUp(description.variableAddress, description.dataType);
            ++next;
        }
    }

    if (described > 0 && next < count) {
        // The failed call that ended the loop cleared the description, so the last good one is
        // fetched again. With three unskipped descriptions and five Pins, Pins 3 and 4 repeat the
        // third, with a null address so that they don't share its field.
        describeInto(*this, described - 1, description);
        if (!isSkipped(description) && (description.flags & PIN_FLAG_AUTO_REPEAT) != 0) {
            for (; next < count; ++next)
                pins[next].setUp(nullptr, description.dataType);
        }
    }
}

Pin* ModuleBase::pinAt(intptr_t index) const
{
    // Compared at full pointer width, before any narrowing; without Pins the count is 0 and every
    // index is refused.
    if (index < 0 || index >= pinCount())
        return nullptr;
    return &pins[index];
}

void ModuleBase::handleEvent(const HostEvent* event)
{
    if (event == nullptr)
        return;
    switch (event->type) {
    case EVENT_PIN_STATUS: {
        Pin* pin = pinAt(event->extra);
        if (pin == nullptr)
            return;
        const std::int32_t newStatus = event->param1;
        // Stored first, so the handler already sees the new status on the pin.
        pin->status = newStatus;
        onPinStatusChange(*pin);
        // A one-off status lasts only for the handler call, and this overwrites a status the
        // handler set itself.
        if (newStatus == PIN_ONE_OFF)
            pin->status = PIN_STATIC;
        break;
    }
    case EVENT_DATA:
        onDataEvent(event->timeStamp, event->param1, static_cast<std::uint16_t>(event->param2));
        break;
    case EVENT_CALL_BACK:
        if (event->extra != 0)
            reinterpret_cast<ModuleOperation>(event->extra)(this);
        break;
    default:
        break;
    }
}

} // namespace vesk
