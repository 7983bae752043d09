#pragma once

#include <cstdint>

namespace vesk::validate {

// The floating-point control state a module must leave as it found it: SSE's
// MXCSR and x87's control word (rounding, precision, exception masks, FTZ/DAZ).
struct FpControlState {
    std::uint32_t mxcsr = 0;
    std::uint16_t x87 = 0;
    // MXCSR's low six bits are sticky exception flags, not control.
    static constexpr std::uint32_t mxcsrControl = ~0x3Fu;
    bool operator==(const FpControlState& other) const
    {
        return (mxcsr & mxcsrControl) == (other.mxcsr & mxcsrControl) && x87 == other.x87;
    }
    bool operator!=(const FpControlState& other) const { return !(*this == other); }
};

inline FpControlState readFpControlState()
{
    FpControlState state;
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("stmxcsr %0" : "=m"(state.mxcsr));
    __asm__ volatile("fnstcw %0" : "=m"(state.x87));
#endif
    return state;
}

inline void writeFpControlState(const FpControlState& state)
{
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("ldmxcsr %0" : : "m"(state.mxcsr));
    __asm__ volatile("fldcw %0" : : "m"(state.x87));
#else
    (void)state;
#endif
}

} // namespace vesk::validate
