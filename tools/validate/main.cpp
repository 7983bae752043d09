// vesk-validate LIBRARY: runs a module library through the checks a careful
// host would make, one line per check, and exits 0 only when all pass.
#include <cstdio>
#include <string>

#include "checks.h"
#include "host/version.h"
#include "fp_state.h"

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("vesk-validate " VESK_VERSION "\n");
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: vesk-validate LIBRARY\n");
        return 2;
    }
    std::string error;
    auto library = vesk::hostkit::Library::open(argv[1], &error);
    if (!library) {
        std::printf("FAIL  loading: %s\n0 passed, 1 failed\n", error.c_str());
        return 1;
    }
    int passed = 0, failed = 0;
    // A module that leaves the control state changed must not skew the checks after it.
    const vesk::validate::FpControlState pristine = vesk::validate::readFpControlState();
    for (const vesk::validate::Check& check : vesk::validate::allChecks()) {
        vesk::validate::writeFpControlState(pristine);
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
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
