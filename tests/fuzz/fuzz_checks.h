#pragma once

// What both fuzzers hold the code under test to: a broken promise, and any
// heap use while the heap is armed (around the audio path's calls), stop
// the run on the spot, where the fuzzer keeps the input that did it.
#include <cstddef>

#include <sanitizer/allocator_interface.h>

namespace vesk::fuzz {

// Set only around the calls that must not use the heap, and only for the
// thread that makes them: the fuzzer's own threads (its memory watch
// starts while a run may be armed) allocate as they please.
inline thread_local bool heapArmed = false;

inline void onMalloc(const volatile void*, std::size_t)
{
    if (heapArmed)
        __builtin_trap(); // the audio path allocated
}
inline void onFree(const volatile void*)
{
    if (heapArmed)
        __builtin_trap();
}
inline const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);

inline void check(bool promise)
{
    if (!promise)
        __builtin_trap();
}

} // namespace vesk::fuzz
