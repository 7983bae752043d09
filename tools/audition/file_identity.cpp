/*
 * Identifies a file by the device and inode numbers stat reports, so different paths to it compare
 * equal.
 */
#include "file_identity.h"

#include <sys/stat.h>

namespace vesk::audition {

bool identify(const std::string& path, FileIdentity* identity)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return false;
    *identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), path};
    return true;
}

} // namespace vesk::audition
