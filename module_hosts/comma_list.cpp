/*
 * Splits text at commas, starting from one empty item so that back() is always valid.
 */
#include "comma_list.h"

namespace vesk::hosts {

std::vector<std::string> commaItems(const std::string& list)
{
    std::vector<std::string> items(1);
    for (char c : list) {
        if (c == ',')
            items.emplace_back();
        else
            items.back() += c;
    }
    return items;
}

} // namespace vesk::hosts
