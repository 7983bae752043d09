#pragma once

// Vesk-Reverb's pin set as the driver's pin roles: the driver knows only the
// boundary, and each host of ours that drives this module tells it what each
// pin is from here.

#include "driver/driver.h"
#include "module/pin_set.h"

namespace vesk::hosts {

constexpr driver::PinRole roleOf(PinKind kind)
{
    switch (kind) {
    case PinKind::audioIn:
        return driver::PinRole::signalIn;
    case PinKind::audioOut:
        return driver::PinRole::signalOut;
    case PinKind::control:
        return driver::PinRole::control;
    case PinKind::list:
        break;
    }
    return driver::PinRole::list;
}

struct PinSetRoles {
    driver::PinRole of[PIN_SET_SIZE];
    constexpr PinSetRoles() : of()
    {
        for (int pin = 0; pin < PIN_SET_SIZE; ++pin)
            of[pin] = roleOf(pinSet[pin].kind);
    }
};

inline constexpr PinSetRoles pinSetRoles;

} // namespace vesk::hosts
