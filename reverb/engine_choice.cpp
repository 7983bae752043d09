// Which engine Reverberator::process runs: chosen once, when the library is
// loaded, so the audio path never waits on a first-use guard.
#include "engines.h"

#include <cstring>

namespace vesk {

namespace {

bool always()
{
    return true;
}

} // namespace

const Engine engines[engineCount] = {
    {"reference", processReference, always},
#if VESK_ENGINE_SSE2
    {"sse2", processSse2, sse2Supported},
#endif
#if VESK_ENGINE_AVX2
    {"avx2", processAvx2, avx2Supported},
#endif
};

namespace {

// A build may force an engine by its name in the table (VESK_FORCED_ENGINE);
// otherwise the fastest this CPU and OS run, the table's later rows first.
EngineFunction choose()
{
#if defined(VESK_FORCED_ENGINE)
    for (const Engine& engine : engines)
        if (std::strcmp(engine.name, VESK_FORCED_ENGINE) == 0)
            return engine.process;
#endif
    for (int i = engineCount - 1; i > 0; --i)
        if (engines[i].supported())
            return engines[i].process;
    return engines[0].process;
}

const EngineFunction chosen = choose();

} // namespace

EngineFunction activeEngine()
{
    return chosen;
}

} // namespace vesk
