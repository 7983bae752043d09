// describePin: the pin set, with each pin's value field in this instance.
#include "pin_set.h"
#include "reverb_module.h"

namespace vesk {

// Every pin of the set has a case: a pin added without its field does not
// compile.
void* ReverbModule::pinField(std::int32_t index)
{
    switch (static_cast<PinIndex>(index)) {
    case PIN_LEFT_IN: return &leftIn;
    case PIN_RIGHT_IN: return &rightIn;
    case PIN_LEFT_OUT: return &leftOut;
    case PIN_RIGHT_OUT: return &rightOut;
    case PIN_GATE: return &gateIn;
    case PIN_SIZE: return &sizeIn;
    case PIN_WIDTH: return &widthIn;
    case PIN_DAMP: return &dampIn;
    case PIN_MIX: return &mixIn;
    case PIN_MODE: return &modeSelect;
    case PIN_USE_SLEEP_MODE: return &useSleepMode;
    case PIN_SET_SIZE: break;
    }
    return nullptr;
}

bool ReverbModule::describePin(std::int32_t index, PinProperties* p)
{
    // Compared as unsigned: a negative index is out of range too.
    if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(PIN_SET_SIZE))
        return false;
    const PinDescription& pin = pinSet[index];
    p->variableAddress = pinField(index);
    p->direction = pin.direction;
    p->dataType = pin.dataType;
    p->name = pin.name;
    if (pin.defaultText != nullptr)
        p->defaultText = pin.defaultText;
    if (pin.listText != nullptr)
        p->listText = pin.listText;
    if (pin.hasFlags)
        p->flags = pin.flags;
    return true;
}

} // namespace vesk
