#pragma once

// Vesk-Reverb's pin set as the driver's pin roles, for the hosts of ours
// that drive that module: the pin set read as data, beside the driver that
// knows only the boundary.

#include "driver/driver.h"
#include "module/pin_set.h"

namespace vesk::driver {

constexpr PinRole roleOf(PinKind kind)
{
    switch (kind) {
    case PinKind::audioIn:
        return PinRole::signalIn;
    case PinKind::audioOut:
        return PinRole::signalOut;
    case PinKind::control:
        return PinRole::control;
    case PinKind::list:
        break;
    }
    return PinRole::list;
}

struct PinSetRoles {
    PinRole of[PIN_SET_SIZE];
    constexpr PinSetRoles() : of()
    {
        for (int pin = 0; pin < PIN_SET_SIZE; ++pin)
            of[pin] = roleOf(pinSet[pin].kind);
    }
};

inline constexpr PinSetRoles pinSetRoles;

} // namespace vesk::driver
