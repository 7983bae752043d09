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

const std::vector<Check>& allChecks();

} // namespace vesk::validate
