// The module's fields are laid out as hosts and tools that inspect an
// instance expect, after the 84-byte ModuleBase part and the 102,424-byte
// engine: every offset and the size are held here on the 32-bit targets. An
// added, removed or reordered field fails the build.
#include <cstddef>

#include "reverb_module.h"

namespace vesk {

#if defined(__i386__) || defined(_M_IX86) || defined(__wasm32__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

struct ReverbModuleLayout {
    static_assert(offsetof(ReverbModule, reverb) == 84, "ReverbModule.reverb");
    static_assert(offsetof(ReverbModule, gateIn) == 102508, "ReverbModule.gateIn");
    static_assert(offsetof(ReverbModule, leftIn) == 102512, "ReverbModule.leftIn");
    static_assert(offsetof(ReverbModule, rightIn) == 102516, "ReverbModule.rightIn");
    static_assert(offsetof(ReverbModule, leftOut) == 102520, "ReverbModule.leftOut");
    static_assert(offsetof(ReverbModule, rightOut) == 102524, "ReverbModule.rightOut");
    static_assert(offsetof(ReverbModule, sizeIn) == 102528, "ReverbModule.sizeIn");
    static_assert(offsetof(ReverbModule, widthIn) == 102532, "ReverbModule.widthIn");
    static_assert(offsetof(ReverbModule, dampIn) == 102536, "ReverbModule.dampIn");
    static_assert(offsetof(ReverbModule, mixIn) == 102540, "ReverbModule.mixIn");
    static_assert(offsetof(ReverbModule, inverseBlockSize) == 102544, "ReverbModule.inverseBlockSize");
    static_assert(offsetof(ReverbModule, modeSelect) == 102548, "ReverbModule.modeSelect");
    static_assert(offsetof(ReverbModule, useSleepMode) == 102550, "ReverbModule.useSleepMode");
    static_assert(offsetof(ReverbModule, gateLevel) == 102552, "ReverbModule.gateLevel");
    static_assert(offsetof(ReverbModule, releasePosition) == 102556, "ReverbModule.releasePosition");
    static_assert(offsetof(ReverbModule, monoInput) == 102560, "ReverbModule.monoInput");
    static_assert(offsetof(ReverbModule, countdown) == 102564, "ReverbModule.countdown");
    static_assert(offsetof(ReverbModule, hangSamples) == 102568, "ReverbModule.hangSamples");
    static_assert(offsetof(ReverbModule, openBlockSize) == 102572, "ReverbModule.openBlockSize");
    static_assert(offsetof(ReverbModule, fadedOut) == 102576, "ReverbModule.fadedOut");
    static_assert(offsetof(ReverbModule, reverbMuted) == 102577, "ReverbModule.reverbMuted");
    static_assert(offsetof(ReverbModule, inputActive) == 102578, "ReverbModule.inputActive");
    static_assert(sizeof(ReverbModule) == 102580, "ReverbModule size");
    // The size rounds up to 4, so a byte-sized field added last would hide
    // in the padding: a class derived from the module places its first
    // field right after the module's last, which must be inputActive.
    struct Next : ReverbModule {
        char field;
    };
    static_assert(offsetof(Next, field) == 102579, "nothing after ReverbModule.inputActive");
};

#pragma GCC diagnostic pop
#endif

} // namespace vesk
