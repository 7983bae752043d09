// The module's eleven pins as the host sees them.
#include "reverb_module.h"

namespace vesk {

namespace {

constexpr std::int32_t signalInput = PIN_FLAG_SIGNAL_INPUT;

void describe(PinProperties* p, void* field, std::int32_t direction, std::int32_t dataType,
              const char* name)
{
    p->variableAddress = field;
    p->direction = direction;
    p->dataType = dataType;
    p->name = name;
}

void describeInput(PinProperties* p, float** field, const char* name, const char* defaultText)
{
    describe(p, field, PIN_DIR_IN, PIN_TYPE_AUDIO, name);
    p->defaultText = defaultText;
    p->flags = signalInput;
}

void describeList(PinProperties* p, std::int16_t* field, std::int32_t direction, const char* name,
                  const char* defaultText, const char* items)
{
    describe(p, field, direction, PIN_TYPE_LIST, name);
    p->defaultText = defaultText;
    p->listText = items;
}

} // namespace

bool ReverbModule::describePin(std::int32_t index, PinProperties* p)
{
    switch (index) {
    case PIN_LEFT_IN:
        describeInput(p, &leftIn, "L In (mono)", "0");
        return true;
    case PIN_RIGHT_IN:
        describeInput(p, &rightIn, "R In", "0");
        return true;
    case PIN_LEFT_OUT:
        describe(p, &leftOut, PIN_DIR_OUT, PIN_TYPE_AUDIO, "L Out");
        return true;
    case PIN_RIGHT_OUT:
        describe(p, &rightOut, PIN_DIR_OUT, PIN_TYPE_AUDIO, "R Out");
        return true;
    case PIN_GATE:
        describeInput(p, &gateIn, "Gate", "0");
        return true;
    case PIN_SIZE:
        describeInput(p, &sizeIn, "Size", "5");
        return true;
    case PIN_WIDTH:
        describeInput(p, &widthIn, "Width", "5");
        return true;
    case PIN_DAMP:
        describeInput(p, &dampIn, "Damp", "5");
        return true;
    case PIN_MIX:
        describeInput(p, &mixIn, "Mix", "0");
        p->listText = "5,-5,5,-5";
        return true;
    case PIN_MODE:
        describeList(p, &modeSelect, PIN_DIR_IN, "Mode", "0", "Normal,Freeze,Gated");
        return true;
    case PIN_USE_SLEEP_MODE:
        describeList(p, &useSleepMode, PIN_DIR_SETTING, "Use Sleep Mode?", "1", "No,Yes");
        return true;
    default:
        return false;
    }
}

} // namespace vesk
