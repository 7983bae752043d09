#pragma once

#include <string>
#include <vector>

namespace vesk::hosts {

// The items of a comma-separated list, in order and as they are written:
// one more than the list has commas, so "" is one empty item and "a,,b"
// holds an empty one between. Its readers refuse the items they cannot use.
std::vector<std::string> commaItems(const std::string& list);

} // namespace vesk::hosts
