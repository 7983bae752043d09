#pragma once

#include <cstdint>

#include "boundary.h"

namespace vesk {

class ModuleBase;

// One pin of an instance, as the host numbers them. Made by ModuleBase::open
// from the module's pin descriptions.
class Pin {
public:
    Pin(ModuleBase* owner, std::int32_t pinIndex) : owner(owner), pinIndex(pinIndex) {}
    virtual ~Pin() = default;
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

    // Points the pin at the module field the description names, or at its own
    // storage; an audio pin without a field asks the host for its buffer.
    void setUp(void* variableAddress, std::int32_t describedType);

    void* valuePointer = nullptr;
    ModuleBase* owner;
    std::int32_t pinIndex;
    std::int32_t status = PIN_STATIC;
    std::int32_t dataType = 0;
    intptr_t inlineValue = 0;
};

} // namespace vesk
