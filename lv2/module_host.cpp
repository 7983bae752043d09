#include "module_host.h"

#include <algorithm>
#include <new>

#include "module_hosts/module_instance.h"
#include "module_hosts/pin_set_roles.h"
#include "host/exports.h"

namespace vesk::lv2 {

namespace {

// The list item an LV2 control value selects: the nearest, within the list.
std::int16_t listItem(float value, std::int16_t items)
{
    if (!(value > 0.0f))
        return 0;
    const float highest = static_cast<float>(items - 1);
    return static_cast<std::int16_t>(std::min(value, highest) + 0.5f);
}

} // namespace

std::unique_ptr<driver::Driver> ModuleHost::openDriver(float sampleRate, bool rightUnplugged,
                                                       driver::Refusal* refusal)
{
    hosts::InstanceSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = blockLength;
    settings.longestCall = blockLength;
    settings.monoInput = rightUnplugged;
    return hosts::openInstance(getModuleProperties, makeModule, settings, refusal);
}

ModuleHost* ModuleHost::create(float sampleRate, driver::Refusal* refusal)
{
    auto* host = new (std::nothrow) ModuleHost(sampleRate);
    if (host == nullptr) {
        if (refusal != nullptr)
            *refusal = driver::Refusal::noMemory;
        return nullptr;
    }
    // R In counts as connected until the host says otherwise, as stereo
    // hosts, which connect it before the first run, expect.
    host->driver = openDriver(sampleRate, false, refusal);
    if (host->driver == nullptr) {
        delete host;
        return nullptr;
    }
    return host;
}

bool ModuleHost::reset()
{
    if (ran) {
        // The new instance replaces the old one only once it exists, so a
        // refusal leaves the old instance usable.
        std::unique_ptr<driver::Driver> fresh = openDriver(sampleRate, ports[PORT_R_IN] == nullptr, nullptr);
        if (fresh == nullptr)
            return false;
        driver = std::move(fresh);
        ran = false;
        for (std::uint32_t port = 0; port < PORT_COUNT; ++port)
            driver->connect(static_cast<std::int32_t>(port), ports[port]);
    }
    return true;
}

// An audio buffer goes to the driver as it comes, since a host connects
// between runs only; a control value is read at every run.
void ModuleHost::connect(std::uint32_t port, void* data)
{
    if (port >= PORT_COUNT)
        return;
    ports[port] = static_cast<float*>(data);
    driver->connect(static_cast<std::int32_t>(port), ports[port]);
}

void ModuleHost::run(std::uint32_t count)
{
    for (std::uint32_t port = 0; port < PORT_COUNT; ++port)
        if (ports[port] == nullptr && port != PORT_R_IN)
            return;
    ran = true;
    // R In without a buffer, connected to null or never, is the modular
    // host's unplugged R In: L In feeds both channels.
    driver->setConnected(PORT_R_IN, ports[PORT_R_IN] != nullptr);
    for (std::int32_t port = 0; port < std::int32_t{PORT_COUNT}; ++port) {
        switch (hosts::pinSetRoles.of[port]) {
        case driver::PinRole::control:
            driver->setControl(port, *ports[port]);
            break;
        case driver::PinRole::list:
            driver->setList(port, listItem(*ports[port], driver->listItems(port)));
            break;
        default:
            break;
        }
    }
    driver->run(static_cast<std::int32_t>(count));
}

} // namespace vesk::lv2
