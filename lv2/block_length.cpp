/*
 * Scans the host's options once, matching keys by the numbers its URID map gives for their URIs.
 * Missing and unusable values both end up as 0, so one greater-than-zero test per key decides the
 * fallback. For a repeated key the last entry counts, even an unusable one.
 */
#include "block_length.h"

#include <cstring>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>

namespace vesk::lv2 {

namespace {

// An option's value as a block length, or 0 when it is not a usable one.
std::int32_t lengthOf(const LV2_Options_Option& option, LV2_URID intType)
{
    if (option.type != intType || option.size != sizeof(std::int32_t) || option.value == nullptr)
        return 0;
    // Copied bytewise, since the void pointer promises no alignment.
    std::int32_t length;
    std::memcpy(&length, option.value, sizeof length);
    return length > 0 ? length : 0;
}

} // namespace

std::int32_t blockLengthFromOptions(const LV2_URID_Map* map, const LV2_Options_Option* options)
{
    if (map == nullptr || options == nullptr)
        return defaultBlockLength;
    const LV2_URID nominalKey = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID maximumKey = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
    std::int32_t nominal = 0, maximum = 0;
    // The array has no length; an entry with key 0 ends it.
    for (const LV2_Options_Option* option = options; option->key != 0; ++option) {
        if (option->context != LV2_OPTIONS_INSTANCE)
            continue;
        if (option->key == nominalKey)
            nominal = lengthOf(*option, intType);
        else if (option->key == maximumKey)
            maximum = lengthOf(*option, intType);
    }
    // A nominal of -5 was turned into 0, so a maximum of 4096 would be used instead.
    if (nominal > 0)
        return nominal;
    return maximum > 0 ? maximum : defaultBlockLength;
}

} // namespace vesk::lv2
