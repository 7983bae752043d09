#pragma once

#include <cstdint>

#include "boundary.h"

namespace vesk {

class ModuleBase;

// Defined by the one module type this library offers. Allocates the whole
// instance in one block without throwing; answers null when it cannot.
ModuleBase* createModuleInstance(HostCallback callback, intptr_t hostData);

} // namespace vesk
