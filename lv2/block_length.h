#pragma once

#include <cstdint>

#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

namespace vesk::lv2 {

constexpr std::int32_t defaultBlockLength = 1024;

// The block size the module is opened with: the host's nominal block
// length, else its maximum, else 1024. Either table may be null.
std::int32_t blockLengthFromOptions(const LV2_URID_Map* map, const LV2_Options_Option* options);

} // namespace vesk::lv2
