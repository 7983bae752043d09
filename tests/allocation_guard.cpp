#include "allocation_guard.h"

#include <cstdlib>
#include <new>

namespace {

bool armed = false;
std::size_t seen = 0;

[[maybe_unused]] void note()
{
    if (armed)
        ++seen;
}

} // namespace

#if defined(__linux__) && defined(__SANITIZE_ADDRESS__)
// The sanitizer owns malloc; it reports every allocation through these hooks.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*onMalloc)(const volatile void*, std::size_t), void (*onFree)(const volatile void*));

namespace {
void onMalloc(const volatile void*, std::size_t) { note(); }
void onFree(const volatile void*) { note(); }
const int installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
} // namespace

bool vesk::test::AllocationGuard::available() { return installed != 0; }

#elif defined(__linux__)
// glibc's own entry points, which the interposed functions forward to.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size)
{
    note();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    note();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size)
{
    note();
    return __libc_realloc(pointer, size);
}
void free(void* pointer)
{
    if (pointer != nullptr)
        note();
    __libc_free(pointer);
}
}

namespace {
void* allocate(std::size_t size)
{
    note();
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void release(void* pointer)
{
    if (pointer != nullptr)
        note();
    __libc_free(pointer);
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc(size == 0 ? 1 : size);
}
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }

bool vesk::test::AllocationGuard::available() { return true; }

#else
bool vesk::test::AllocationGuard::available() { return false; }
#endif

namespace vesk::test {

AllocationGuard::AllocationGuard()
{
    seen = 0;
    armed = true;
}

AllocationGuard::~AllocationGuard()
{
    armed = false;
}

std::size_t AllocationGuard::count() const
{
    return seen;
}

} // namespace vesk::test
