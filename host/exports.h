#pragma once

// The library's two exports, for code linked into the same binary. Hosts find
// them by name instead (see boundary.h).

#include <cstdint>

#include "boundary.h"

extern "C" {
std::int32_t VESK_CDECL getModuleProperties(std::int32_t index, ModuleProperties* props);
ModuleRecord* VESK_CDECL makeModule(std::int32_t index, std::int32_t second, HostCallback callback,
                                    intptr_t hostData);
}
