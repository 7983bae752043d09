#pragma once

// What a host of ours calls the stages of the module's life: its process
// functions named in the order it first shows them, and its sleep request.

#include <cstdint>
#include <string>

#include "host/boundary.h"

namespace vesk::hosts {

// A stage of the instance's life as a host sees it.
enum class Life : std::int32_t {
    running,       // the first process function, open's
    windingDown,   // the second
    idleWatching,  // the third: the instance has stopped computing
    other,         // a process function this module does not have
    asksForSleep,
};

// The stage in words, as the tools' summaries and the web page say it;
// `other` with the process function's number counted from 1.
std::string describe(Life life, std::int32_t processFunction = 0);

// This module's life always leads from running to winding down, and only
// from there to idle watching: the order in which process functions are
// first seen names them. Holds no memory beyond its own.
class ProcessFunctionNames {
public:
    // The stage `entry` is; `number` (when given) gets its number, from 1,
    // in the order of first sight.
    Life nameOf(ProcessEntry entry, std::int32_t* number = nullptr);

private:
    static constexpr std::int32_t kept = 16;
    ProcessEntry seen[kept] = {};
    std::int32_t count = 0;
};

} // namespace vesk::hosts
