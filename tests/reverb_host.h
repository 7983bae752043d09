#pragma once

// A reverb instance wired up the way a host would: buffers for every audio
// pin, the controls at their defaults, opened, with helpers to feed it.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "host/exports.h"
#include "host/module_base.h"
#include "module/reverb_module.h"
#include "tools/hostkit/hostkit.h"

namespace vesk::test {

// The tests' own statement of the pin numbers, the oracle the module's pin
// set is checked against: written here, not taken from module/pin_set.h, on
// purpose.
enum Pin : std::int32_t {
    LEFT_IN, RIGHT_IN, LEFT_OUT, RIGHT_OUT, GATE, SIZE, WIDTH, DAMP, MIX, MODE, USE_SLEEP_MODE
};

#ifdef VESK_LIBRARY_PATH
// The library under test, loaded once through its exports (where a target
// loads libraries: not in the browser's machine).
inline hostkit::Library& loadedLibrary()
{
    static std::unique_ptr<hostkit::Library> library = [] {
        std::string error;
        auto opened = hostkit::Library::open(VESK_LIBRARY_PATH, &error);
        if (!opened) {
            ADD_FAILURE() << error;
            std::abort();
        }
        return opened;
    }();
    return *library;
}
#endif

struct HostSettings {
    std::int32_t blockSize = 64;
    float sampleRate = 44100.0f;
    std::size_t bufferLength = 4096;
    bool withCallback = true;
};

// The same module compiled into the test, so its state can be inspected.
inline MakeModuleFunction inProcess() { return &::makeModule; }

class ReverbHost : public hostkit::Instance {
public:
    explicit ReverbHost(MakeModuleFunction make, const HostSettings& settings = {})
        : hostkit::Instance(make, settings.withCallback)
    {
        setSampleRate(settings.sampleRate);
        setBlockSize(settings.blockSize);
        describePins(settings.bufferLength);
        fill(SIZE, 0.5f);
        fill(WIDTH, 0.5f);
        fill(DAMP, 0.5f);
        setList(MODE, 0);
        setList(USE_SLEEP_MODE, 1);
        open();
    }

    ReverbModule& module()
    {
        return *static_cast<ReverbModule*>(static_cast<ModuleBase*>(moduleRecord()->object));
    }
    const Reverberator& engine() { return module().engine(); }

    float* in(std::int32_t pin) { return buffer(pin).data(); }
    const float* out(std::int32_t pin) { return buffer(pin).data(); }
};

} // namespace vesk::test
