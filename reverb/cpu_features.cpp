#include "engines.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vesk {

bool sse2Supported()
{
#if defined(__i386__) || defined(__x86_64__)
    return true; // every build for these targets already requires it
#elif defined(__EMSCRIPTEN__)
    return VESK_ENGINE_SSE2 != 0; // built on WebAssembly SIMD, which a browser checks at load
#else
    return false;
#endif
}

bool avx2Supported()
{
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const bool osSavesYmm = (ecx & (1u << 27)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    if (!osSavesYmm || !avx)
        return false;
    unsigned xcr0Low, xcr0High;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 6u) != 6u) // the OS keeps XMM and YMM state across switches
        return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    return (ebx & (1u << 5)) != 0;
#else
    return false;
#endif
}

} // namespace vesk
