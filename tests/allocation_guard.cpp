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

#elif defined(_WIN32)
// No interposition on Windows: every module calls the C runtime's allocation
// functions through its own import address table. The guard points those
// entries of the program and of every module loaded from its folder (the
// module library under test among them) at counting stubs that forward to
// the C runtime. operator new, linked statically into each module, ends in
// the same malloc.
#include <windows.h>
#include <tlhelp32.h>

#include <cstring>
#include <string>

namespace {

using Malloc = void*(__cdecl*)(std::size_t);
using Calloc = void*(__cdecl*)(std::size_t, std::size_t);
using Realloc = void*(__cdecl*)(void*, std::size_t);
using Free = void(__cdecl*)(void*);

template <typename Function>
Function runtimeFunction(const char* name)
{
    // Through void*: GetProcAddress answers a pointer of no particular type.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), name)));
}
const Malloc realMalloc = runtimeFunction<Malloc>("malloc");
const Calloc realCalloc = runtimeFunction<Calloc>("calloc");
const Realloc realRealloc = runtimeFunction<Realloc>("realloc");
const Free realFree = runtimeFunction<Free>("free");

void* __cdecl countingMalloc(std::size_t size)
{
    note();
    return realMalloc(size);
}
void* __cdecl countingCalloc(std::size_t count, std::size_t size)
{
    note();
    return realCalloc(count, size);
}
void* __cdecl countingRealloc(void* pointer, std::size_t size)
{
    note();
    return realRealloc(pointer, size);
}
void __cdecl countingFree(void* pointer)
{
    if (pointer != nullptr)
        note();
    realFree(pointer);
}

struct Stub {
    const char* name;
    void* replacement;
};
const Stub stubs[] = {{"malloc", reinterpret_cast<void*>(countingMalloc)},
                      {"calloc", reinterpret_cast<void*>(countingCalloc)},
                      {"realloc", reinterpret_cast<void*>(countingRealloc)},
                      {"free", reinterpret_cast<void*>(countingFree)}};

// Points the module's imports of the C runtime's allocation functions at the
// stubs; answers how many entries it found.
int patchImports(HMODULE module)
{
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return 0;
    int found = 0;
    for (auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         dll->Name != 0; ++dll) {
        if (_stricmp(reinterpret_cast<const char*>(base + dll->Name), "msvcrt.dll") != 0 ||
            dll->OriginalFirstThunk == 0)
            continue;
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* import = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (const Stub& stub : stubs) {
                if (std::strcmp(reinterpret_cast<const char*>(import->Name), stub.name) != 0)
                    continue;
                ++found;
                auto* slot = reinterpret_cast<void**>(&slots->u1.Function);
                if (*slot == stub.replacement)
                    break;
                DWORD previous;
                VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous);
                *slot = stub.replacement;
                VirtualProtect(slot, sizeof *slot, previous, &previous);
                break;
            }
        }
    }
    return found;
}

std::string folderOf(const char* path)
{
    const char* slash = std::strrchr(path, '\\');
    return slash ? std::string(path, slash) : std::string();
}

// Patches the program and every module loaded from its folder, as they are
// now: a library loaded later is patched by the next guard. Answers whether
// the program's own entries were found.
bool patchLoadedModules()
{
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    const std::string folder = folderOf(program);
    const bool found = patchImports(GetModuleHandleA(nullptr)) > 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    MODULEENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry))
        if (entry.hModule != GetModuleHandleA(nullptr) && _stricmp(folderOf(entry.szExePath).c_str(), folder.c_str()) == 0)
            patchImports(entry.hModule);
    CloseHandle(snapshot);
    return found;
}

} // namespace

bool vesk::test::AllocationGuard::available()
{
    static const bool patched = realMalloc && realCalloc && realRealloc && realFree && patchLoadedModules();
    return patched;
}

#else
bool vesk::test::AllocationGuard::available() { return false; }
#endif

namespace vesk::test {

AllocationGuard::AllocationGuard()
{
#if defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
    if (available())
        patchLoadedModules();
#endif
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
