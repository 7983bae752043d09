#pragma once

#include <cstddef>

namespace vesk::test {

// Counts heap allocations and releases made while armed, anywhere in the
// process (the module library included): on Linux by interposing the
// allocation functions, on Windows through the import tables of the program
// and of the libraries beside it.
class AllocationGuard {
public:
    static bool available();
    AllocationGuard();
    ~AllocationGuard();
    AllocationGuard(const AllocationGuard&) = delete;
    AllocationGuard& operator=(const AllocationGuard&) = delete;
    std::size_t count() const;
};

} // namespace vesk::test
