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
#else
    // The AVX-512 engine is only ever forced: a 16-lane transpose costs more
    // shuffle work per sample than two 8-lane ones. Where AVX-512 runs at the
    // width of AVX2 (as on this project's machines) the two are within a few
    // per cent on x86-64, AVX2 ahead at small blocks; with only eight vector
    // registers (32-bit x86) AVX2 is clearly the faster.
    // bench/library_ratios.py measures both.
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
