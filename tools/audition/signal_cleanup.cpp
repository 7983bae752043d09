#include "signal_cleanup.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "options.h"
#include "quoted.h"

namespace vesk::audition {

namespace {

// The signals whose default action does not end the process, and those a
// process may not catch. SIGXFSZ is ignored instead (see main), so that a
// write beyond the size limit fails with its reason.
bool endsTheRun(int signal)
{
    switch (signal) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGXFSZ:
        return false;
    default:
        return true;
    }
}

// Faults of the program's own instructions: the handler does not hold them
// back, as held back they would end it at once, unhandled.
bool synchronous(int signal)
{
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL || signal == SIGTRAP ||
           signal == SIGSYS || signal == SIGABRT;
}

// A run has few files under way at once: its output and a report's three.
struct Slot {
    char path[PATH_MAX];
    bool used;
    bool folder;
};
Slot slots[8];

void removeAndEnd(int signal)
{
    // The files first, so that a folder they were in is empty for rmdir.
    for (bool folders : {false, true})
        for (const Slot& slot : slots)
            if (slot.used && slot.folder == folders)
                static_cast<void>(folders ? rmdir(slot.path) : unlink(slot.path));
    // As the signal would have ended the run: its status says so. A fault
    // comes again when the handler returns, to the default action.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// Every signal that ends the run, from 1 to NSIG - 1, real-time ones
// included; the faults only with `faults`.
sigset_t ending(bool faults)
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal = 1; signal < NSIG; ++signal)
        if (endsTheRun(signal) && (faults || !synchronous(signal)))
            sigaddset(&set, signal);
    return set;
}

} // namespace

void removeUnfinishedFilesOnSignals()
{
    // A write past the file-size limit then fails with its reason ("File
    // too large") and is reported as any failed write, its file removed.
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = removeAndEnd;
    action.sa_mask = ending(false);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (!endsTheRun(signal))
            continue;
        // A signal the caller ignores (nohup) stays ignored.
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        // The C library keeps a few real-time signals of its own: refused.
        sigaction(signal, &action, nullptr);
    }
}

SignalsHeld::SignalsHeld()
{
    // The faults too: another process may send one (kill -BUS) as it sends
    // SIGTERM, and it must not come between a file's creation and its entry
    // in the list. A real fault in the few steps held is ended by the kernel
    // at once, as a held fault cannot wait.
    const sigset_t set = ending(true);
    sigprocmask(SIG_BLOCK, &set, &before);
}

SignalsHeld::~SignalsHeld()
{
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

Unfinished::Unfinished(const std::string& path, bool folder) : slot(-1)
{
    if (path.size() >= PATH_MAX)
        throw Failure(EXIT_WRITE_FAILED, "cannot write " + quoted(path) + ": the name is too long");
    SignalsHeld held;
    for (int i = 0; i < static_cast<int>(sizeof slots / sizeof slots[0]); ++i) {
        if (slots[i].used)
            continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].folder = folder;
        slots[i].used = true;
        slot = i;
        return;
    }
    throw Failure(EXIT_WRITE_FAILED, "cannot write " + quoted(path) + ": too many files at once");
}

Unfinished::~Unfinished()
{
    release();
}

void Unfinished::release()
{
    if (slot < 0)
        return;
    SignalsHeld held;
    slots[slot].used = false;
    slot = -1;
}

MadeFolder::MadeFolder(const std::string& folder) : path(folder), onSignal(folder, true) {}

MadeFolder::~MadeFolder()
{
    if (kept)
        return;
    // Files of others that appeared in it meanwhile keep it.
    SignalsHeld held;
    rmdir(path.c_str());
    onSignal.release();
}

void MadeFolder::keep()
{
    kept = true;
    onSignal.release();
}

} // namespace vesk::audition
