// vesk-validate LIBRARY: runs a module library through the checks a careful
// host would make, one line per check, and exits 0 only when all pass. The
// generic checks hold for any module library of the interface; a module's
// own profile follows when the library says it is that module (by its first
// name), or when --profile names it.
#include <cstdio>
#include <string>

#include "checks.h"
#include "fp_state.h"
#include "host/version.h"

namespace {

const char usageText[] =
    "usage: vesk-validate LIBRARY [--profile NAME | --no-profile]\n"
    "       vesk-validate --version | --help\n"
    "\n"
    "Checks a module library as a careful host would, one line per check, and\n"
    "exits 0 only when all pass. A module's own profile follows the generic\n"
    "checks when the library names it, or when --profile does; --no-profile\n"
    "runs the generic checks alone.\n";

int usage()
{
    std::fputs(usageText, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vesk::validate;
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("vesk-validate " VESK_VERSION "\n");
        return 0;
    }
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(usageText, stdout);
        return 0;
    }
    // An option where the library belongs is a slip, not a library to load.
    if (argc >= 2 && argv[1][0] == '-')
        return usage();
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--profile") &&
        !(argc == 3 && std::string(argv[2]) == "--no-profile"))
        return usage();
    std::string error;
    auto library = vesk::hostkit::Library::open(argv[1], &error);
    if (!library) {
        std::printf("FAIL  loading: %s\n0 passed, 1 failed\n", error.c_str());
        return 1;
    }

    std::string wanted;
    if (argc == 4) {
        wanted = argv[3];
    } else if (argc == 2) {
        ModuleProperties props{};
        if (library->getModuleProperties(0, &props) == 1 && props.firstName != nullptr)
            wanted = props.firstName;
    }
    const Profile* profile = nullptr;
    for (const Profile& candidate : profiles())
        if (wanted == candidate.name)
            profile = &candidate;
    if (argc == 4 && profile == nullptr) {
        std::fprintf(stderr, "vesk-validate: no profile %s\n", wanted.c_str());
        return 2;
    }

    std::vector<Check> checks = genericChecks();
    if (profile != nullptr)
        checks.insert(checks.end(), profile->checks.begin(), profile->checks.end());
    int passed = 0, failed = 0;
    // A module that leaves the control state changed must not skew the checks after it.
    const FpControlState pristine = readFpControlState();
    for (const Check& check : checks) {
        writeFpControlState(pristine);
        const std::string problem = check.run(*library);
        if (problem.empty()) {
            std::printf("PASS  %s\n", check.name);
            ++passed;
        } else {
            std::printf("FAIL  %s: %s\n", check.name, problem.c_str());
            ++failed;
        }
        std::fflush(stdout);
    }
    if (profile != nullptr)
        std::printf("%d passed, %d failed (generic checks and the %s profile)\n", passed, failed, profile->name);
    else
        std::printf("%d passed, %d failed (generic checks; no profile for this module)\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
