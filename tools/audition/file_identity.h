#pragma once

#include <cstdint>
#include <string>

namespace vesk::audition {

// What a file is on its device: two names for one file have one identity.
// The inputs' identities keep a run from writing over any of them, by
// whatever name.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string name; // as the user named it
};

// The identity of an existing file at `path`, if it is one.
bool identify(const std::string& path, FileIdentity* identity);

} // namespace vesk::audition
