#pragma once

// vesk-validate's options, said once: the parser, the usage text and the
// manual page all read this table.

#include <string>

namespace vesk::validate {

enum class OptionKind { profile, noProfile, version, help };

struct OptionSpec {
    OptionKind kind;
    const char* name;
    const char* alias; // or null
    const char* value; // the value's name, or null for a flag
    const char* help;
};

constexpr OptionSpec optionTable[] = {
    {OptionKind::profile, "--profile", nullptr, "NAME",
     "check with profile NAME too, whatever the library says"},
    {OptionKind::noProfile, "--no-profile", nullptr, nullptr, "run the generic checks alone"},
    {OptionKind::version, "--version", nullptr, nullptr, "print the version, alone"},
    {OptionKind::help, "--help", "-h", nullptr, "print this help, alone"},
};

// The option `arg` names (by its name or alias), or null.
const OptionSpec* findOption(const std::string& arg);

std::string usageText();

// The manual page in roff; `installedLibrary` is where the package puts
// the module library.
std::string manualPage(const std::string& installedLibrary);

} // namespace vesk::validate
