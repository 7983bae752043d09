/*
 * Numbers each process function by its place in a table of those already seen, and maps the first
 * three places onto life stages.
 */
#include "life_names.h"

namespace vesk::hosts {

std::string describe(Life life, std::int32_t processFunction)
{
    switch (life) {
    case Life::running:
        return "running";
    case Life::windingDown:
        return "winding down";
    case Life::idleWatching:
        return "idle watching";
    case Life::asksForSleep:
        return "asks for sleep";
    case Life::other:
        break;
    }
    return "process function " + std::to_string(processFunction);
}

Life ProcessFunctionNames::nameOf(ProcessEntry entry, std::int32_t* number)
{
    std::int32_t index = 0;
    while (index < count && seen[index] != entry)
        ++index;
    // Past the names kept, every new function counts as one more.
    if (index == count && count < kept)
        seen[count++] = entry;
    // With 16 functions kept, an unknown one leaves index at 16 and is numbered 17, unstored.
    if (number != nullptr)
        *number = index + 1;
    // The cast needs the first three Life values to stay in order of first sight.
    return index < 3 ? static_cast<Life>(index) : Life::other;
}

} // namespace vesk::hosts
