#pragma once

#include <cstddef>
#include <vector>

#include "reverb/reverberator.h"

namespace vesk::test {

// Moves every delay line of an engine out of its storage, each into pages of
// its own that sit against an inaccessible page: any load or store past the
// chosen edge of any line faults at once, on every target, whatever the
// engine's storage layout would have put there. The lines keep their
// contents. The engine's lines point into this object's pages: it must not
// process once this object is gone.
class GuardedLines {
public:
    enum class Edge { end, start };

    GuardedLines(Reverberator& engine, Edge edge);
    ~GuardedLines();
    GuardedLines(const GuardedLines&) = delete;
    GuardedLines& operator=(const GuardedLines&) = delete;

private:
    struct Region {
        void* base;
        std::size_t size;
    };
    float* guarded(const float* samples, int length, Edge edge);
    std::vector<Region> regions;
};

} // namespace vesk::test
