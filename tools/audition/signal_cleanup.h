#pragma once

// The files a run has under way, which a signal must not leave behind:
// SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1 and every other signal
// that ends a process and can be caught, real-time ones and faults included,
// remove them (and a folder the run made and left empty), then end the run
// as the signal would. SIGXFSZ is ignored: the write fails in words instead.
// Registration holds them all back for the moment it takes, so that the
// handler always sees a whole list.

#include <csignal>
#include <string>

namespace vesk::audition {

// Installs the handler (and ignores SIGXFSZ); once, before the run makes anything.
void removeUnfinishedFilesOnSignals();

// Holds those signals off while it lives: a run finishes its files
// under it, so that a signal comes before all of them or after.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before; // held ones stay held when an inner hold ends
};

// A file (or, with `folder`, an empty folder) that a signal removes until
// it is released.
class Unfinished {
public:
    explicit Unfinished(const std::string& path, bool folder = false);
    ~Unfinished();
    Unfinished(const Unfinished&) = delete;
    Unfinished& operator=(const Unfinished&) = delete;
    // No longer removed on a signal: the file is finished, or gone.
    void release();

private:
    int slot;
};

// A folder this run made: removed again while it is empty, unless kept,
// whether a signal or a failure ends the run.
class MadeFolder {
public:
    explicit MadeFolder(const std::string& path);
    ~MadeFolder();
    MadeFolder(const MadeFolder&) = delete;
    MadeFolder& operator=(const MadeFolder&) = delete;
    void keep();

private:
    std::string path;
    Unfinished onSignal;
    bool kept = false;
};

} // namespace vesk::audition
