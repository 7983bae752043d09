// Which engine Reverberator::process runs: chosen once, when the library is
// loaded, so the audio path never waits on a first-use guard.
#include "engines.h"

namespace vesk {

namespace {

struct Choice {
    EngineFunction function;
    const char* name;
};

Choice choose()
{
#if defined(VESK_ENGINE_REFERENCE)
    return {processReference, "reference"};
#elif defined(VESK_ENGINE_SSE2)
    return {processSse2, "sse2"};
#elif defined(VESK_ENGINE_AVX2)
    return {processAvx2, "avx2"};
#elif defined(VESK_ENGINE_AVX512)
    return {processAvx512, "avx512"};
#elif defined(__i386__)
    // With only eight vector registers, the sixteen-lane transposes of the
    // AVX-512 engine spill, and the AVX2 engine is the faster (measured with
    // bench/library_ratios.py).
    if (avx2Supported())
        return {processAvx2, "avx2"};
    if (avx512Supported())
        return {processAvx512, "avx512"};
    if (sse2Supported())
        return {processSse2, "sse2"};
    return {processReference, "reference"};
#else
    if (avx512Supported())
        return {processAvx512, "avx512"};
    if (avx2Supported())
        return {processAvx2, "avx2"};
    if (sse2Supported())
        return {processSse2, "sse2"};
    return {processReference, "reference"};
#endif
}

const Choice chosen = choose();

} // namespace

EngineFunction activeEngine()
{
    return chosen.function;
}

const char* activeEngineName()
{
    return chosen.name;
}

} // namespace vesk
