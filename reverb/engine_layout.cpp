// The engine's objects are laid out field by field as the module's own layout
// expects them, which hosts and tools that inspect an instance rely on: every
// offset and size is held here on the 32-bit targets (floats, pointers and
// 32-bit integers of 4 bytes each). An added, removed or reordered field
// fails the build.
#include <cstddef>

#include "reverberator.h"

namespace vesk {

#if defined(__i386__) || defined(_M_IX86) || defined(__wasm32__)
// feedback, filterStore, damp1, damp2, buffer, length, index.
static_assert(offsetof(CombFilter, feedback) == 0, "CombFilter.feedback");
static_assert(offsetof(CombFilter, filterStore) == 4, "CombFilter.filterStore");
static_assert(offsetof(CombFilter, damp1) == 8, "CombFilter.damp1");
static_assert(offsetof(CombFilter, damp2) == 12, "CombFilter.damp2");
static_assert(offsetof(CombFilter, buffer) == 16, "CombFilter.buffer");
static_assert(offsetof(CombFilter, length) == 20, "CombFilter.length");
static_assert(offsetof(CombFilter, index) == 24, "CombFilter.index");
static_assert(sizeof(CombFilter) == 28, "CombFilter size");

// feedback, buffer, length, index.
static_assert(offsetof(AllpassFilter, feedback) == 0, "AllpassFilter.feedback");
static_assert(offsetof(AllpassFilter, buffer) == 4, "AllpassFilter.buffer");
static_assert(offsetof(AllpassFilter, length) == 8, "AllpassFilter.length");
static_assert(offsetof(AllpassFilter, index) == 12, "AllpassFilter.index");
static_assert(sizeof(AllpassFilter) == 16, "AllpassFilter size");

// Twelve floats, 8 + 8 combs of 28 bytes, 4 + 4 allpasses of 16, then the
// 25,450 delay samples: 624 + 101,800 bytes.
static_assert(offsetof(Reverberator, gain) == 0, "Reverberator.gain");
static_assert(offsetof(Reverberator, roomSize) == 4, "Reverberator.roomSize");
static_assert(offsetof(Reverberator, roomSize1) == 8, "Reverberator.roomSize1");
static_assert(offsetof(Reverberator, damp) == 12, "Reverberator.damp");
static_assert(offsetof(Reverberator, damp1) == 16, "Reverberator.damp1");
static_assert(offsetof(Reverberator, wet) == 20, "Reverberator.wet");
static_assert(offsetof(Reverberator, wet1) == 24, "Reverberator.wet1");
static_assert(offsetof(Reverberator, wet2) == 28, "Reverberator.wet2");
static_assert(offsetof(Reverberator, dry) == 32, "Reverberator.dry");
static_assert(offsetof(Reverberator, width) == 36, "Reverberator.width");
static_assert(offsetof(Reverberator, mode) == 40, "Reverberator.mode");
static_assert(offsetof(Reverberator, activitySum) == 44, "Reverberator.activitySum");
static_assert(offsetof(Reverberator, combL) == 48, "Reverberator.combL");
static_assert(offsetof(Reverberator, combR) == 272, "Reverberator.combR");
static_assert(offsetof(Reverberator, allpassL) == 496, "Reverberator.allpassL");
static_assert(offsetof(Reverberator, allpassR) == 560, "Reverberator.allpassR");
static_assert(offsetof(Reverberator, storage) == 624, "Reverberator delay storage");
static_assert(sizeof(Reverberator) == 102424, "Reverberator size");
#endif

} // namespace vesk
