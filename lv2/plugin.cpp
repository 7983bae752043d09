// The LV2 entry: one plug-in whose instances are ModuleHosts. It needs no
// host feature: the module runs in blocks of its own length, whatever the
// host's period.
#include <lv2/core/lv2.h>

#include "module_host.h"
#include "plugin_uri.h"

namespace {

using vesk::lv2::ModuleHost;

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const*)
{
    return ModuleHost::create(static_cast<float>(sampleRate));
}

void connectPort(LV2_Handle instance, std::uint32_t port, void* data)
{
    static_cast<ModuleHost*>(instance)->connect(port, data);
}

void activate(LV2_Handle instance)
{
    // A refused fresh instance leaves the running one: there is no way to
    // report a failure here.
    static_cast<ModuleHost*>(instance)->reset();
}

void run(LV2_Handle instance, std::uint32_t sampleCount)
{
    static_cast<ModuleHost*>(instance)->run(sampleCount);
}

// Nothing to do between activations, but some hosts call it whether or not
// the descriptor offers it.
void deactivate(LV2_Handle)
{
}

void cleanup(LV2_Handle instance)
{
    delete static_cast<ModuleHost*>(instance);
}

const void* extensionData(const char*)
{
    return nullptr;
}

const LV2_Descriptor descriptor = {
    VESK_LV2_PLUGIN_URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
