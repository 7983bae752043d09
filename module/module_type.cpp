// How this library's one module type introduces itself to the host.
#include <cstdio>

#include "host/module_factory.h"
#include "host/version.h"

namespace vesk {

namespace {

// The module's own version text, fixed since its first release: hosts and
// saved patches know the module by it, so it does not follow the release
// number that the packages carry.
constexpr const char* version = "v1.3.5";
constexpr const char* attribution =
    "Stereo comb/allpass reverberator with Normal, Freeze and Gated modes.\n"
    VESK_COPYRIGHT "\n"
    "Questions and reports: the Vesk project's issue tracker.\n";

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

constexpr ModuleType reverbModuleType{"Vesk-Reverb", "Morlain SE Reverb ", aboutText, 0x240, 2210};

} // namespace

const ModuleType& moduleType()
{
    return reverbModuleType;
}

} // namespace vesk
