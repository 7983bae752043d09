// vesk-validate LIBRARY: runs a module library through the checks a careful
// host would make, one line per check, and exits 0 only when all pass. The
// generic checks hold for any module library of the interface; a module's
// own profile follows when the library says it is that module (by its first
// name), or when --profile names it.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "checks.h"
#include "fp_state.h"
#include "usage.h"
#include "host/version.h"

namespace {

// The problem in one line, then the usage.
int usage(const std::string& problem)
{
    std::fprintf(stderr, "vesk-validate: %s\n", problem.c_str());
    std::fputs(vesk::validate::usageText().c_str(), stderr);
    return 2;
}

void reportLoadingFailure(const std::string& error)
{
    std::printf("FAIL  loading: %s\n0 passed, 1 failed\n", error.c_str());
}


// Runs each check in order, one line for each, counting the results.
void runEach(const std::vector<vesk::validate::Check>& checks, vesk::hostkit::Library& library, int& passed,
             int& failed, const std::function<void(bool begun, bool passedIt)>& told)
{
    // A module that leaves the control state changed must not skew the checks after it.
    const vesk::validate::FpControlState pristine = vesk::validate::readFpControlState();
    for (const vesk::validate::Check& check : checks) {
        vesk::validate::writeFpControlState(pristine);
        told(true, false);
        const std::string problem = check.run(library);
        if (problem.empty()) {
            std::printf("PASS  %s\n", check.name);
            ++passed;
        } else {
            std::printf("FAIL  %s: %s\n", check.name, problem.c_str());
            ++failed;
        }
        std::fflush(stdout);
        told(false, problem.empty());
    }
}

#ifdef _WIN32
void runChecks(const std::vector<vesk::validate::Check>& checks, vesk::hostkit::Library& library, int& passed,
               int& failed)
{
    runEach(checks, library, passed, failed, [](bool, bool) {});
}
#else
// The checks run in a child process with the library as loaded here, in
// the same order: a module that crashes or exits inside one fails that
// check in words (the signal's name, the status), where the validator
// would otherwise end silent. The child tells each check's start and end
// on a pipe.
void runChecks(const std::vector<vesk::validate::Check>& checks, vesk::hostkit::Library& library, int& passed,
               int& failed)
{
    int ends[2];
    std::fflush(stdout);
    const bool piped = pipe(ends) == 0;
    const pid_t child = piped ? fork() : -1;
    if (child < 0) {
        if (piped) {
            close(ends[0]);
            close(ends[1]);
        }
        runEach(checks, library, passed, failed, [](bool, bool) {});
        return;
    }
    if (child == 0) {
        close(ends[0]);
        // A crash must end the child with its signal, for the words below.
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
            std::signal(fault, SIG_DFL);
        int childPassed = 0, childFailed = 0;
        runEach(checks, library, childPassed, childFailed, [&](bool begun, bool passedIt) {
            const char word = begun ? 'b' : passedIt ? 'p' : 'f';
            while (write(ends[1], &word, 1) < 0 && errno == EINTR) {
            }
        });
        _exit(0);
    }
    close(ends[1]);
    std::string heard;
    char buffer[256];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) != 0;)
        if (got > 0)
            heard.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    close(ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::size_t done = 0;
    for (char word : heard)
        if (word != 'b') {
            ++done;
            ++(word == 'p' ? passed : failed);
        }
    if (done == checks.size() && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return;
    const std::string ending = WIFSIGNALED(status)
                                   ? std::string("the module crashed (") + strsignal(WTERMSIG(status)) + ")"
                                   : "the module ended the process with status " +
                                         std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    const char* const ended = done < checks.size() ? checks[done].name : "ending the checks";
    std::printf("FAIL  %s: %s\n", ended, ending.c_str());
    ++failed;
    for (std::size_t i = done + 1; i < checks.size(); ++i, ++failed)
        std::printf("FAIL  %s: not run after %s ended the checks\n", checks[i].name, checks[done].name);
}
#endif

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
        } else if (const OptionSpec* option = findOption(arg)) {
            switch (option->kind) {
            case OptionKind::version:
            case OptionKind::help:
                if (argc != 2)
                    return usage(arg + " stands alone");
                if (option->kind == OptionKind::version)
                    std::printf("vesk-validate " VESK_VERSION "\n");
                else
                    std::fputs(usageText().c_str(), stdout);
                return 0;
            case OptionKind::profile:
                if (i + 1 >= argc || argv[i + 1][0] == '\0')
                    return usage("--profile needs a profile's name");
                chosen = argv[++i];
                profileChosen = true;
                break;
            case OptionKind::noProfile:
                noProfile = true;
                break;
            }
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
    runChecks(checks, *library, passed, failed);
    if (profile != nullptr)
        std::printf("%d passed, %d failed (generic checks and the %s profile)\n", passed, failed, profile->name);
    else
        std::printf("%d passed, %d failed (generic checks; no profile for this module)\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
