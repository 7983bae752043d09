// The library's two exports and its load entry, for whichever module type
// the library's module defines.
#include "exports.h"
#include "module_base.h"
#include "module_factory.h"

#ifdef _WIN32
#include <windows.h>
#define VESK_EXPORT
#else
#define VESK_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

VESK_EXPORT std::int32_t VESK_HOST_ENTRY getModuleProperties(std::int32_t index,
                                                            ModuleProperties* props)
{
    // Both conditions are tested before the first write, so a refused call leaves the host's
    // record as it was.
    if (index != 0 || props == nullptr)
        return 0;
    const vesk::ModuleType& type = vesk::moduleType();
    // Only the addresses of the texts are handed over, so they must outlive this call.
    props->firstName = type.firstName;
    props->secondName = type.secondName;
    props->aboutText = type.aboutText();
    props->moduleFlags = type.flags;
    props->moduleCode = type.code;
    return 1;
}

VESK_EXPORT ModuleRecord* VESK_HOST_ENTRY makeModule(std::int32_t index, std::int32_t second,
                                                    HostCallback callback, intptr_t hostData)
{
    // Refuses before anything is created, so a null answer here leaves nothing to release.
    if (index != 0 || second != 1)
        return nullptr;
    vesk::ModuleBase* instance = vesk::createModuleInstance(callback, hostData);
    // The record is embedded in the instance, so the host frees both through DISPATCH_CLOSE and
    // never deletes this address.
    return instance == nullptr ? nullptr : instance->moduleRecord();
}

#ifdef _WIN32
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
#endif

} // extern "C"
