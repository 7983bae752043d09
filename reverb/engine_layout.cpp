// The engine's objects keep one fixed layout, field by field: the engine
// lies inside every instance, whose own fixed layout (module_layout.cpp in
// module/) counts on its size. Every field's type and offset and every size
// are held here on the 32-bit targets (floats, pointers and 32-bit integers
// of 4 bytes each), and the delay lines must fill the storage exactly. An
// added, removed, retyped or reordered field fails the build.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "reverberator.h"

namespace vesk {

namespace {

// The delay lines as the engine builds them, which must fill its storage.
constexpr int totalLineLength()
{
    int total = 0;
    for (int i = 0; i < Reverberator::combCount; ++i)
        total += 2 * Reverberator::combLengths[i] + Reverberator::stereoSpread;
    for (int i = 0; i < Reverberator::allpassCount; ++i)
        total += 2 * Reverberator::allpassLengths[i] + Reverberator::stereoSpread;
    return total;
}
static_assert(totalLineLength() == Reverberator::storageLength, "the lines fill the delay storage exactly");

} // namespace

#if defined(__i386__) || defined(_M_IX86) || defined(__wasm32__)
#define VESK_FIELD(type, field, fieldType, offset)                                           \
    static_assert(offsetof(type, field) == (offset), #type "." #field " offset");            \
    static_assert(std::is_same_v<decltype(type::field), fieldType>, #type "." #field " type")

VESK_FIELD(CombFilter, feedback, float, 0);
VESK_FIELD(CombFilter, filterStore, float, 4);
VESK_FIELD(CombFilter, damp1, float, 8);
VESK_FIELD(CombFilter, damp2, float, 12);
VESK_FIELD(CombFilter, buffer, float*, 16);
VESK_FIELD(CombFilter, length, std::int32_t, 20);
VESK_FIELD(CombFilter, index, std::int32_t, 24);
static_assert(sizeof(CombFilter) == 28, "CombFilter size");

VESK_FIELD(AllpassFilter, feedback, float, 0);
VESK_FIELD(AllpassFilter, buffer, float*, 4);
VESK_FIELD(AllpassFilter, length, std::int32_t, 8);
VESK_FIELD(AllpassFilter, index, std::int32_t, 12);
static_assert(sizeof(AllpassFilter) == 16, "AllpassFilter size");

// Twelve floats, 8 + 8 combs of 28 bytes, 4 + 4 allpasses of 16, then the
// 25,450 delay samples, which end the object: 624 + 101,800 bytes.
VESK_FIELD(Reverberator, gain, float, 0);
VESK_FIELD(Reverberator, roomSize, float, 4);
VESK_FIELD(Reverberator, roomSize1, float, 8);
VESK_FIELD(Reverberator, damp, float, 12);
VESK_FIELD(Reverberator, damp1, float, 16);
VESK_FIELD(Reverberator, wet, float, 20);
VESK_FIELD(Reverberator, wet1, float, 24);
VESK_FIELD(Reverberator, wet2, float, 28);
VESK_FIELD(Reverberator, dry, float, 32);
VESK_FIELD(Reverberator, width, float, 36);
VESK_FIELD(Reverberator, mode, float, 40);
VESK_FIELD(Reverberator, activitySum, float, 44);
VESK_FIELD(Reverberator, combL, CombFilter[8], 48);
VESK_FIELD(Reverberator, combR, CombFilter[8], 272);
VESK_FIELD(Reverberator, allpassL, AllpassFilter[4], 496);
VESK_FIELD(Reverberator, allpassR, AllpassFilter[4], 560);
VESK_FIELD(Reverberator, storage, float[25450], 624);
static_assert(sizeof(Reverberator) == 102424, "Reverberator size");

#undef VESK_FIELD
#endif

} // namespace vesk
