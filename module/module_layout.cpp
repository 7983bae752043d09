// The module's fields keep one fixed layout, after the 84-byte ModuleBase
// part and the 102,424-byte engine. The host reads only the ModuleRecord
// inside the base, and no host or tool reads the rest of an instance, but the
// whole instance is fixed field by field and must not drift unnoticed: every
// field's type and offset and the size are held here on the 32-bit targets.
// An added, removed, retyped or reordered field fails the build.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "reverb_module.h"

namespace vesk {

#if defined(__i386__) || defined(_M_IX86) || defined(__wasm32__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define VESK_FIELD(field, fieldType, offset)                                                        \
    static_assert(offsetof(ReverbModule, field) == (offset), "ReverbModule." #field " offset");     \
    static_assert(std::is_same_v<decltype(ReverbModule::field), fieldType>, "ReverbModule." #field " type")

struct ReverbModuleLayout {
    VESK_FIELD(reverb, Reverberator, 84);
    VESK_FIELD(gateIn, float*, 102508);
    VESK_FIELD(leftIn, float*, 102512);
    VESK_FIELD(rightIn, float*, 102516);
    VESK_FIELD(leftOut, float*, 102520);
    VESK_FIELD(rightOut, float*, 102524);
    VESK_FIELD(sizeIn, float*, 102528);
    VESK_FIELD(widthIn, float*, 102532);
    VESK_FIELD(dampIn, float*, 102536);
    VESK_FIELD(mixIn, float*, 102540);
    VESK_FIELD(inverseBlockSize, float, 102544);
    VESK_FIELD(modeSelect, std::int16_t, 102548);
    VESK_FIELD(useSleepMode, std::int16_t, 102550);
    VESK_FIELD(gateLevel, float, 102552);
    VESK_FIELD(releasePosition, float, 102556);
    VESK_FIELD(monoInput, std::int32_t, 102560);
    VESK_FIELD(countdown, std::int32_t, 102564);
    VESK_FIELD(hangSamples, std::int32_t, 102568);
    VESK_FIELD(openBlockSize, std::int32_t, 102572);
    VESK_FIELD(fadedOut, bool, 102576);
    VESK_FIELD(reverbMuted, bool, 102577);
    VESK_FIELD(inputActive, bool, 102578);
    static_assert(sizeof(ReverbModule) == 102580, "ReverbModule size");
    // The size rounds up to 4, so a byte-sized field added last would hide
    // in the padding: a class derived from the module places its first
    // field right after the module's last, which must be inputActive.
    struct Next : ReverbModule {
        char field;
    };
    static_assert(offsetof(Next, field) == 102579, "nothing after ReverbModule.inputActive");
};

#undef VESK_FIELD
#pragma GCC diagnostic pop
#endif

} // namespace vesk
