// Writes, at build time, what the editions and the manual say of the pin set
// and the factory presets, each from the one table:
//   make_descriptions bundle PLUGIN_TTL_HEAD BUNDLE_DIR PORTS_HEADER URI
//   make_descriptions presets-html   (the manual's table, on standard output)
//   make_descriptions presets-json   (the web page's, on standard output)
// PLUGIN_TTL_HEAD is the plug-in's own description (configured by CMake)
// with a line "#PORTS#" where the ports go. The bundle's form writes
// manifest.ttl (with the presets) and vesk-reverb.ttl into BUNDLE_DIR, and
// PORTS_HEADER. The web edition runs this program under Node, which is why
// the presets' forms go to standard output.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bundle_turtle.h"
#include "presets_forms.h"

namespace {

using namespace vesk::descriptions;

bool write(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

int writeBundle(const char* headPath, const std::string& bundle, const char* portsPath, const std::string& uri)
{
    std::ifstream headFile(headPath, std::ios::binary);
    std::stringstream head;
    head << headFile.rdbuf();
    const std::string plugin = pluginTurtle(head.str(), uri);
    if (plugin.empty()) {
        std::cerr << "make_descriptions: no #PORTS# line in " << headPath << "\n";
        return 1;
    }
    const char* const written[] = {"vesk-reverb.ttl", "manifest.ttl"};
    if (!write(bundle + "/" + written[0], plugin) || !write(bundle + "/" + written[1], manifestTurtle(uri)) ||
        !write(portsPath, portsHeader())) {
        std::cerr << "make_descriptions: cannot write the bundle's files\n";
        return 1;
    }
    // Turtle that an earlier build wrote and this one does not would still
    // be read by hosts, and installed and packaged with the bundle.
    for (const auto& entry : std::filesystem::directory_iterator(bundle)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".ttl" && std::find(std::begin(written), std::end(written), name) == std::end(written))
            std::filesystem::remove(entry.path());
    }
    return 0;
}

bool print(const std::string& text)
{
    std::cout << text << std::flush;
    return static_cast<bool>(std::cout);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string form = argc > 1 ? argv[1] : "";
    if (form == "bundle" && argc == 6)
        return writeBundle(argv[2], argv[3], argv[4], argv[5]);
    if (form == "presets-html" && argc == 2)
        return print(presetsHtml()) ? 0 : 1;
    if (form == "presets-json" && argc == 2)
        return print(presetsJson()) ? 0 : 1;
    std::cerr << "usage: make_descriptions bundle PLUGIN_TTL_HEAD BUNDLE_DIR PORTS_HEADER URI\n"
                 "       make_descriptions presets-html\n"
                 "       make_descriptions presets-json\n";
    return 2;
}
