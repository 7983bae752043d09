// Prints the factory presets as JSON for the page, from the table every
// edition offers: run under Node at build time, so that the page's presets
// are the LV2 edition's without a copy. Each preset: its fragment, label,
// comment and the value it gives each pin, by the pin's symbol.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "module_hosts/presets.h"

namespace {

void printText(const char* text)
{
    std::putchar('"');
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\')
            std::putchar('\\');
        std::putchar(*c);
    }
    std::putchar('"');
}

// A value as the table states it: the fewest significant digits that read
// back as the same float (nine always do), so that 9.8f is 9.8 and not
// 9.80000019 in the page's address.
std::string stated(float value)
{
    char text[32];
    for (int digits = 1;; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value || digits == 9)
            return text;
    }
}

} // namespace

int main()
{
    using namespace vesk;
    std::putchar('[');
    bool firstPreset = true;
    for (const hosts::Preset& preset : hosts::presets) {
        std::printf("%s\n{\"fragment\": ", firstPreset ? "" : ",");
        firstPreset = false;
        printText(preset.fragment);
        std::printf(", \"label\": ");
        printText(preset.label);
        std::printf(", \"comment\": ");
        printText(preset.comment);
        std::printf(", \"values\": {");
        bool firstValue = true;
        for (const hosts::PresetValue& value : preset.values) {
            std::printf("%s", firstValue ? "" : ", ");
            firstValue = false;
            printText(pinSet[value.pin].symbol);
            std::printf(": %s", stated(value.value).c_str());
        }
        std::printf("}}");
    }
    std::printf("\n]\n");
    return 0;
}
