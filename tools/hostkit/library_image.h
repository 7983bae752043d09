#pragma once

// What can be told about a library file before the system's loader maps it:
// a loader trusts the headers and reads wherever they point, so a file cut
// short crashes it instead of failing.

#include <string>

namespace vesk::hostkit {

// Empty when nothing is wrong that the headers show, else the problem in a
// few words ("it is cut short: ..."). A file that is neither ELF nor PE is
// left to the loader, which names it.
std::string libraryImageProblem(const std::string& path);

} // namespace vesk::hostkit
