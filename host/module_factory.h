#pragma once

#include <cstdint>

#include "boundary.h"

namespace vesk {

class ModuleBase;

// What the one module type a library offers tells the host through
// getModuleProperties. Defined by the module, beside its factory; every text
// stays valid until the library is unloaded.
struct ModuleType {
    const char* firstName;
    const char* secondName;
    const char* (*aboutText)(); // the library-wide about text, built on first use
    std::int32_t flags;         // the host's to interpret
    std::int32_t code;          // the host's to interpret
};

const ModuleType& moduleType();

// Defined by the one module type this library offers. Allocates the whole
// instance in one block without throwing; answers null when it cannot.
ModuleBase* createModuleInstance(HostCallback callback, intptr_t hostData);

} // namespace vesk
