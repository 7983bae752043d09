// How this library's one module type introduces itself to the host.
#include <cstdio>

#include "host/module_factory.h"
#include "host/version.h"

namespace vesk {

namespace {

constexpr char versionLineFormat[] = "Vesk-Reverb module %s\n";
// The module's own version text: it stays as it is while the release
// number, which the packages and the tools carry, moves on.
constexpr char version[] = "v1.3.5";
constexpr char attribution[] =
    "Stereo comb/allpass reverberator with Normal, Freeze and Gated modes.\n"
    VESK_COPYRIGHT "\n"
    "Questions and reports: the Vesk project's issue tracker.\n";

// The formatted text is the format less its "%s", the version and the
// attribution; the buffer must hold it whole, its zero included.
static_assert(sizeof versionLineFormat - 3 + sizeof version - 1 + sizeof attribution <= 512,
              "the about text does not fit its 512 bytes");

// Built on first use (the compiler guards the initialisation, so concurrent
// first callers all see the finished text) and kept until unload.
const char* aboutText()
{
    struct AboutText {
        char text[512];
        AboutText()
        {
            const int used = std::snprintf(text, sizeof text, versionLineFormat, version);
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
