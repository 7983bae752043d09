#pragma once

#include <cstddef>

namespace vesk::test {

// Counts heap allocations and releases made while armed, anywhere in the
// process (the module library included). Available where the allocation
// functions can be interposed: the Linux builds.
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
