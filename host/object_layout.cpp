// The instance's base and its Pins keep one fixed layout, field by field.
// The host reads only the ModuleRecord inside the base (host/boundary.h),
// and no host or tool reads the rest of an instance, but the rest is fixed
// as well and must not drift unnoticed: every field's type and offset and
// every size are held here on the 32-bit targets, where the table of virtual
// operations is one pointer at the start. An added, removed, retyped or
// reordered field fails the build.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "module_base.h"

namespace vesk {

#if defined(__i386__) || defined(_M_IX86) || defined(__wasm32__)
// offsetof on classes with virtual operations: GCC and clang lay them out
// as plain records after the table pointer, which is what is checked.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define VESK_FIELD(type, field, fieldType, offset)                                           \
    static_assert(offsetof(type, field) == (offset), #type "." #field " offset");            \
    static_assert(std::is_same_v<decltype(type::field), fieldType>, #type "." #field " type")

// Table pointer, hostCallback, the 56-byte record, pins, the 16-byte
// current process function.
struct ModuleBaseLayout {
    VESK_FIELD(ModuleBase, hostCallback, HostCallback, 4);
    VESK_FIELD(ModuleBase, record, ModuleRecord, 8);
    VESK_FIELD(ModuleBase, pins, Pin*, 64);
    VESK_FIELD(ModuleBase, currentProcess, ProcessFunction, 68);
    static_assert(sizeof(ModuleBase) == 84, "ModuleBase size");
};

// Table pointer, valuePointer, owner, pinIndex, status, dataType, inlineValue.
VESK_FIELD(Pin, valuePointer, void*, 4);
VESK_FIELD(Pin, owner, ModuleBase*, 8);
VESK_FIELD(Pin, pinIndex, std::int32_t, 12);
VESK_FIELD(Pin, status, std::int32_t, 16);
VESK_FIELD(Pin, dataType, std::int32_t, 20);
VESK_FIELD(Pin, inlineValue, intptr_t, 24);
static_assert(sizeof(Pin) == 28, "Pin size");

#undef VESK_FIELD
#pragma GCC diagnostic pop
#endif

} // namespace vesk
