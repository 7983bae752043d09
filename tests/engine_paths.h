#pragma once

#include <ostream>
#include <vector>

#include "reverb/engines.h"
#include "reverb/reverberator.h"

namespace vesk::test {

// Every engine of the library, for tests that must hold for each.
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

inline std::vector<EnginePath> enginePaths()
{
    std::vector<EnginePath> paths;
    for (const Engine& engine : engines)
        paths.push_back({engine.name, engine.process, engine.supported});
    return paths;
}

} // namespace vesk::test
