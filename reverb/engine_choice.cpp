// Which engine Reverberator::process runs: chosen once, when the library is
// loaded, so the audio path never waits on a first-use guard.
#include "engines.h"

namespace vesk {

namespace {

bool always()
{
    return true;
}

} // namespace

const Engine engines[engineCount] = {{"reference", processReference, always},
                                     {"sse2", processSse2, sse2Supported},
                                     {"avx2", processAvx2, avx2Supported}};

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
#else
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
