#pragma once

#include <ostream>
#include <vector>

#include "reverb/engines.h"
#include "reverb/reverberator.h"

namespace vesk::test {

// Every engine this build has, for tests that must hold for each.
struct EnginePath {
    const char* name;
    EngineFunction process;
    bool (*supported)();
    bool available() const { return supported(); }
};

inline void PrintTo(const EnginePath& path, std::ostream* os)
{
    *os << path.name;
}

inline bool always()
{
    return true;
}

inline std::vector<EnginePath> enginePaths()
{
    return {{"reference", processReference, always},
            {"sse2", processSse2, sse2Supported},
            {"avx2", processAvx2, avx2Supported},
            {"avx512", processAvx512, avx512Supported}};
}

} // namespace vesk::test
