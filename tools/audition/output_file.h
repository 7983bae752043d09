#pragma once

// Where a run's files go. Every file a run writes is checked before anything
// is rendered, so a refusal leaves the disk as it was; then each is written
// to a hidden file beside it and given its name only when it is whole, and
// without --force only if the name is still free at that moment. A signal
// removes what is unfinished (signal_cleanup.h).

#include <memory>
#include <string>
#include <vector>

#include "file_identity.h"
#include "signal_cleanup.h"

namespace vesk::audition {

// The name that means standard output.
constexpr const char* standardStream = "-";

// Refuses (Failure) any of `outputs` that is one of `inputs`, that two
// outputs share, that is a regular file and exists without `force`, that is
// a folder, or whose folder is missing (unless it is `folderToMake`, which
// the run makes). A device or FIFO is written to in place and needs no
// --force: nothing is replaced.
void checkOutputs(const std::vector<std::string>& outputs, const std::vector<FileIdentity>& inputs, bool force,
                  const std::string& folderToMake = {});

// Whether `path` ("-" included) takes its bytes as they come, with no
// going back: a pipe, a device, a terminal.
bool streamsTo(const std::string& path);

// One output under way. A regular file is written through a temporary file
// beside it, keeping the mode and, where the caller may keep them, the
// owner and group of the file it replaces; a symbolic link is followed and
// its target replaced, the link kept; a device, FIFO or socket is written to
// in place; "-" is standard output. Throws Failure(EXIT_WRITE_FAILED) with
// the system's reason.
class OutputTarget {
public:
    OutputTarget(const std::string& path, bool force, const std::vector<FileIdentity>& inputs);
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    int fd() const { return descriptor; }
    // Whether the bytes can be gone back over (a file, not a pipe).
    bool seekable() const { return canSeek; }
    const std::string& name() const { return path; }
    // Where the bytes are until finish() (the temporary file), then path.
    const std::string& pending() const { return temporary.empty() || finished ? path : temporary; }
    void write(const std::string& bytes);
    // Gives the file its name. Without --force a name taken meanwhile is
    // left alone: Failure(EXIT_OUTPUT_EXISTS), the temporary file removed.
    void finish();

    // finish() in two steps, for files that take their names together
    // (finishTogether): place() gives the name, keeping a file it replaces
    // aside; undo() takes it back, restoring that file; commit() lets the
    // file replaced go.
    void place();
    void undo();
    void commit();

private:
    // Closes, and removes the temporary file unless it has its name.
    void abandon();

    std::string path;
    std::string target;    // the file a link leads to, or path
    std::string temporary; // empty when written in place
    bool force;
    std::vector<FileIdentity> inputs;
    int descriptor = -1;
    bool ownsDescriptor = false;
    bool canSeek = false;
    bool finished = false;
    bool placed = false;
    bool swapped = false; // the file replaced is at the temporary name
    FileIdentity mine;    // the file written, once it is closed
    std::unique_ptr<Unfinished> unfinished;
};

// Gives every one of `targets` its name, or none: when one cannot take its
// name, those that took theirs give them back (a file they replaced is
// restored) and the failure is thrown. A signal waits until it is done.
void finishTogether(const std::vector<OutputTarget*>& targets);

// The system's reason for the last failure, as a user reads it.
std::string systemReason();

} // namespace vesk::audition
