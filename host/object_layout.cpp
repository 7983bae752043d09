// The instance's base and its Pins are laid out field by field as hosts and
// tools that inspect an instance expect: every offset and size is held here
// on the 32-bit targets, where the table of virtual operations is one
// pointer at the start. An added, removed or reordered field fails the build.
#include <cstddef>

#include "module_base.h"

namespace vesk {

#if defined(__i386__) || defined(_M_IX86) || defined(__wasm32__)
// offsetof on classes with virtual operations: GCC and clang lay them out
// as plain records after the table pointer, which is what is checked.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// Table pointer, hostCallback, the 56-byte record, pins, the 16-byte
// current process function.
struct ModuleBaseLayout {
    static_assert(offsetof(ModuleBase, hostCallback) == 4, "ModuleBase.hostCallback");
    static_assert(offsetof(ModuleBase, record) == 8, "ModuleBase.record");
    static_assert(offsetof(ModuleBase, pins) == 64, "ModuleBase.pins");
    static_assert(offsetof(ModuleBase, currentProcess) == 68, "ModuleBase.currentProcess");
    static_assert(sizeof(ModuleBase) == 84, "ModuleBase size");
};

// Table pointer, valuePointer, owner, pinIndex, status, dataType, inlineValue.
static_assert(offsetof(Pin, valuePointer) == 4, "Pin.valuePointer");
static_assert(offsetof(Pin, owner) == 8, "Pin.owner");
static_assert(offsetof(Pin, pinIndex) == 12, "Pin.pinIndex");
static_assert(offsetof(Pin, status) == 16, "Pin.status");
static_assert(offsetof(Pin, dataType) == 20, "Pin.dataType");
static_assert(offsetof(Pin, inlineValue) == 24, "Pin.inlineValue");
static_assert(sizeof(Pin) == 28, "Pin size");

#pragma GCC diagnostic pop
#endif

} // namespace vesk
