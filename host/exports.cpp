// The library's two exports and its load entry.
#include <cstdio>

#include "exports.h"
#include "host/version.h"
#include "module_base.h"
#include "module_factory.h"

#ifdef _WIN32
#include <windows.h>
#define VESK_EXPORT
#else
#define VESK_EXPORT __attribute__((visibility("default")))
#endif

namespace {

constexpr const char* firstName = "Vesk-Reverb";
constexpr const char* secondName = "Morlain SE Reverb ";
constexpr const char* version = "v" VESK_VERSION;
constexpr const char* attribution =
    "Stereo comb/allpass reverberator with Normal, Freeze and Gated modes.\n"
    VESK_COPYRIGHT "\n"
    "Questions and reports: the Vesk project's issue tracker.\n";
constexpr std::int32_t moduleFlags = 0x240;
constexpr std::int32_t moduleCode = 2210;

// Built on first use (the compiler guards the initialisation, so concurrent
// first callers all see the finished text) and kept until unload.
const char* aboutText()
{
    struct AboutText {
        char text[512];
        AboutText()
        {
            const int used = std::snprintf(text, sizeof text, "Vesk-Reverb module %s\n", version);
            std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used), "%s",
                          attribution);
        }
    };
    static const AboutText about;
    return about.text;
}

} // namespace

extern "C" {

VESK_EXPORT std::int32_t VESK_HOST_ENTRY getModuleProperties(std::int32_t index,
                                                            ModuleProperties* props)
{
    if (index != 0 || props == nullptr)
        return 0;
    props->firstName = firstName;
    props->secondName = secondName;
    props->aboutText = aboutText();
    props->moduleFlags = moduleFlags;
    props->moduleCode = moduleCode;
    return 1;
}

VESK_EXPORT ModuleRecord* VESK_HOST_ENTRY makeModule(std::int32_t index, std::int32_t second,
                                                    HostCallback callback, intptr_t hostData)
{
    if (index != 0 || second != 1)
        return nullptr;
    vesk::ModuleBase* instance = vesk::createModuleInstance(callback, hostData);
    return instance == nullptr ? nullptr : instance->moduleRecord();
}

#ifdef _WIN32
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
#endif

} // extern "C"
