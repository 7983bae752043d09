#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/hostkit/hostkit.h"

namespace vesk::validate {

struct Check {
    const char* name;
    // Answers what went wrong, or nothing when the library passes.
    std::function<std::string(hostkit::Library&)> run;
};

// What any module library of the interface must do, whatever its module:
// the pins are found through describePin.
const std::vector<Check>& genericChecks();

// One module's own promises (its names, version, pin table, how it sleeps),
// checked when the library says it is that module, or when asked.
struct Profile {
    const char* name; // the module's first name text
    std::vector<Check> checks;
};
const std::vector<Profile>& profiles();

// Why a check failed, or nothing.
#define VESK_REQUIRE(condition, message) \
    do {                                 \
        if (!(condition))                \
            return std::string(message); \
    } while (0)

} // namespace vesk::validate
