#pragma once

#include <iterator>
#include <ostream>
#include <vector>

#include "reverb/engines.h"
#include "reverb/reverberator.h"

namespace vesk {

inline void PrintTo(const Engine& engine, std::ostream* os)
{
    *os << engine.name;
}

namespace test {

// Every engine of the library, for tests that must hold for each.
inline std::vector<Engine> allEngines()
{
    return std::vector<Engine>(std::begin(engines), std::end(engines));
}

// Every engine but the reference, for tests that hold one to the reference.
inline std::vector<Engine> enginesBesideTheReference()
{
    return std::vector<Engine>(std::begin(engines) + 1, std::end(engines));
}

} // namespace test
} // namespace vesk
