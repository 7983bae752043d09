// Prints the factory presets as JSON for the page, from the table every
// edition offers: run under Node at build time, so that the page's presets
// are the LV2 edition's without a copy. Each preset: its fragment, label,
// comment and the value it gives each pin, by the pin's symbol.
#include <cstdio>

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
            // Nine significant digits give a float back exactly.
            std::printf(": %.9g", static_cast<double>(value.value));
        }
        std::printf("}}");
    }
    std::printf("\n]\n");
    return 0;
}
