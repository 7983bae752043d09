/*
 * Gives each comb and allpass line its own page mapping with one inaccessible page at the chosen
 * edge. The constructor passes every line through guarded, which maps, protects, copies the
 * samples and returns the address the filter then uses. Each mapping is recorded in regions, from
 * which the destructor releases it.
 */
#include "guarded_lines.h"

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vesk::test {

namespace {

std::size_t pageSize()
{
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

void* mapPages(std::size_t size)
{
#if defined(_WIN32)
    void* base = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        base = nullptr;
#endif
    if (base == nullptr)
        std::abort();
    return base;
}

void forbid(void* page, std::size_t size)
{
#if defined(_WIN32)
    DWORD previous;
    if (!VirtualProtect(page, size, PAGE_NOACCESS, &previous))
        std::abort();
#else
    if (mprotect(page, size, PROT_NONE) != 0)
        std::abort();
#endif
}

void unmapPages(void* base, std::size_t size)
{
#if defined(_WIN32)
    (void)size;
    // With MEM_RELEASE, VirtualFree requires a size of 0 and frees the whole reservation, which is
    // why size is unused here.
    VirtualFree(base, 0, MEM_RELEASE);
#else
    munmap(base, size);
#endif
}

} // namespace

GuardedLines::GuardedLines(Reverberator& engine, Edge edge)
{
    for (int i = 0; i < Reverberator::combCount; ++i)
        for (CombFilter* comb : {&engine.combL[i], &engine.combR[i]})
            comb->buffer = guarded(comb->buffer, comb->length, edge);
    for (int i = 0; i < Reverberator::allpassCount; ++i)
        for (AllpassFilter* allpass : {&engine.allpassL[i], &engine.allpassR[i]})
            allpass->buffer = guarded(allpass->buffer, allpass->length, edge);
}

GuardedLines::~GuardedLines()
{
    for (const Region& region : regions)
        unmapPages(region.base, region.size);
}

float* GuardedLines::guarded(const float* samples, int length, Edge edge)
{
    const std::size_t page = pageSize();
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(length);
    // Rounds up to whole pages. With 4096-byte pages, a line of 1116 floats has 4464 bytes, so
    // usable is 8192 and the mapping 12288. For Edge::end the line starts at offset 3728 and ends
    // exactly at 8192; for Edge::start it begins at offset 4096.
    const std::size_t usable = (bytes + page - 1) / page * page;
    const std::size_t size = usable + page;
    auto* base = static_cast<unsigned char*>(mapPages(size));
    regions.push_back({base, size});
    float* line;
    if (edge == Edge::end) {
        // The line's last sample is the last one before the guard page.
        forbid(base + usable, page);
        line = reinterpret_cast<float*>(base + usable - bytes);
    } else {
        // The guard page comes first; the line starts right after it.
        forbid(base, page);
        line = reinterpret_cast<float*>(base + page);
    }
    std::memcpy(line, samples, bytes);
    return line;
}

} // namespace vesk::test
