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
    "runs the generic checks alone. LIBRARY is a path: a name without a slash\n"
    "is a file in this folder, never one the system finds elsewhere.\n";

// The problem in one line, then the usage.
int usage(const std::string& problem)
{
    std::fprintf(stderr, "vesk-validate: %s\n", problem.c_str());
    std::fputs(usageText, stderr);
    return 2;
}

void reportLoadingFailure(const std::string& error)
{
    std::printf("FAIL  loading: %s\n0 passed, 1 failed\n", error.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vesk::validate;
    std::string path, chosen;
    bool pathGiven = false, profileChosen = false, noProfile = false, namesOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (namesOnly || arg.empty() || arg[0] != '-' || arg == "-") {
            if (pathGiven)
                return usage("one LIBRARY at a time: " + path + " and " + arg);
            path = arg;
            pathGiven = true;
        } else if (arg == "--") {
            namesOnly = true;
        } else if (arg == "--version" && argc == 2) {
            std::printf("vesk-validate " VESK_VERSION "\n");
            return 0;
        } else if ((arg == "--help" || arg == "-h") && argc == 2) {
            std::fputs(usageText, stdout);
            return 0;
        } else if (arg == "--version" || arg == "--help" || arg == "-h") {
            return usage(arg + " stands alone");
        } else if (arg == "--profile") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return usage("--profile needs a profile's name");
            chosen = argv[++i];
            profileChosen = true;
        } else if (arg == "--no-profile") {
            noProfile = true;
        } else {
            return usage("unknown option " + arg);
        }
    }
    if (!pathGiven)
        return usage("no LIBRARY to check");
    if (path.empty())
        return usage("an empty name is no library's name");
    if (profileChosen && noProfile)
        return usage("--profile and --no-profile contradict each other");
    std::string known;
    for (const Profile& candidate : profiles())
        known += (known.empty() ? "" : ", ") + std::string(candidate.name);
    if (profileChosen) {
        bool found = false;
        for (const Profile& candidate : profiles())
            found = found || chosen == candidate.name;
        if (!found)
            return usage("no profile " + chosen + " (profiles: " + known + ")");
    }
    std::string error;
    vesk::hostkit::Library::whenLoadingCrashes(reportLoadingFailure, 1);
    auto library = vesk::hostkit::Library::open(path, &error);
    if (!library) {
        reportLoadingFailure(error);
        return 1;
    }

    std::string wanted;
    if (profileChosen) {
        wanted = chosen;
    } else if (!noProfile) {
        ModuleProperties props{};
        if (library->getModuleProperties(0, &props) == 1 && props.firstName != nullptr)
            wanted = props.firstName;
    }
    const Profile* profile = nullptr;
    for (const Profile& candidate : profiles())
        if (wanted == candidate.name)
            profile = &candidate;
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
