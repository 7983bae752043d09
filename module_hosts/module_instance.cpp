#include "module_instance.h"

#include <initializer_list>
#include <new>

#include "pin_set_roles.h"
#include "hang_time.h"

static_assert(vesk::PIN_SET_SIZE <= vesk::driver::Driver::maxPins, "the driver hosts every pin of the module");
static_assert(vesk::PIN_LEFT_IN == 0 && vesk::PIN_RIGHT_IN == 1 && vesk::PIN_LEFT_OUT == 2 && vesk::PIN_RIGHT_OUT == 3,
              "the signal pins come first");

namespace vesk::hosts {

std::unique_ptr<driver::Driver> openInstance(GetModulePropertiesFunction getModuleProperties,
                                             MakeModuleFunction makeModule, const InstanceSettings& settings,
                                             driver::Refusal* refusal)
{
    driver::Settings host;
    host.sampleRate = settings.sampleRate;
    host.blockSize = settings.blockSize;
    host.longestCall = settings.longestCall;
    // A render that asks for the modular host's streams gets its calls as
    // given, as the modular host makes them.
    host.shortestCall = settings.reportHeldInputs ? shortestCall : 1;
    host.reportHeldInputs = settings.reportHeldInputs;
    // The first echo of a click comes a comb's length after it, and the
    // wet can be silent for up to half a second before the module's tail
    // ends: an input held before the outputs have been quiet that long
    // would stop the instance with a tail still in its lines, heard only
    // where it asks for sleep.
    host.quietOutputBeforeHeld = hangFrames(settings.sampleRate);
    host.quietInputBeforeSleep = halfSecondFrames(settings.sampleRate);
    host.heardStep = inputChangeBound;
    host.unconnected = settings.monoInput ? std::uint64_t{1} << PIN_RIGHT_IN : 0;
    host.observer = settings.observer;
    return driver::Driver::open(getModuleProperties, makeModule, pinSetRoles.of, PIN_SET_SIZE, host, refusal);
}

bool SignalBuffers::connect(driver::Driver& instance)
{
    for (std::int32_t pin : {PIN_LEFT_IN, PIN_RIGHT_IN, PIN_LEFT_OUT, PIN_RIGHT_OUT}) {
        buffers[pin].reset(new (std::nothrow) float[static_cast<std::size_t>(instance.longestCall())]());
        if (buffers[pin] == nullptr)
            return false;
        instance.connect(pin, buffers[pin].get());
    }
    return true;
}

} // namespace vesk::hosts
