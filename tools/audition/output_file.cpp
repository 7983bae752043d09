#include "output_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "options.h"
#include "quoted.h"

namespace vesk::audition {

namespace {

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string folderOf(const std::string& path)
{
    const std::string trimmed = withoutTrailingSlashes(path);
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const std::string trimmed = withoutTrailingSlashes(path);
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string resolved(const std::string& path)
{
    char full[PATH_MAX];
    return realpath(path.c_str(), full) != nullptr ? std::string(full) : std::string();
}

// One spelling for every name of a place, whether or not it exists yet.
std::string canonical(const std::string& path)
{
    // realpath needs the whole path to exist, so for a new name this climbs to the nearest folder
    // that does and adds the rest back. With only /w present and current, new/x.wav fails, then
    // new fails, then . gives /w, and the result is /w/new/x.wav.
    const std::string whole = resolved(path);
    if (!whole.empty())
        return whole;
    const std::string folder = folderOf(path);
    const std::string parent = resolved(folder);
    return (parent.empty() ? canonical(folder) : parent) + "/" + nameOf(path);
}

bool isFolder(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void writeAll(int fd, const std::string& bytes, const std::string& what)
{
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may take only part of the bytes, so the loop goes on from where it stopped. A call
        // interrupted by a signal before it wrote anything is simply repeated.
        const ssize_t wrote = ::write(fd, next, left);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote == 0)
            errno = EIO; // taken nothing, and said no reason
        if (wrote <= 0)
            throw Failure(EXIT_WRITE_FAILED, "cannot write " + what + ": " + systemReason());
        next += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
}

// Compares device and inode, not names, so a hard or symbolic link to an input is recognised too.
// The pointer leads into inputs and is valid only while that vector is unchanged.
const FileIdentity* inputAt(const std::string& path, const std::vector<FileIdentity>& inputs)
{
    FileIdentity here;
    if (!identify(path, &here))
        return nullptr;
    for (const FileIdentity& input : inputs)
        if (input.device == here.device && input.inode == here.inode)
            return &input;
    return nullptr;
}

[[noreturn]] void refuseInput(const std::string& output, const FileIdentity& input)
{
    const std::string named = input.name == output ? std::string() : " (" + quoted(input.name) + ")";
    throw Failure(EXIT_OUTPUT_EXISTS, quoted(output) + " is an input" + named + "; a run never writes over its input");
}

// Gives `temporary` the name `target` only if no file has it.
bool renameWithoutReplacing(const std::string& temporary, const std::string& target)
{
    // The kernel tests the name and takes it in one step, so no other program can slip a file in
    // between. On false, errno still holds the reason, and place reads it.
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // A file system without that rename: a new link fails on a taken name.
    if (link(temporary.c_str(), target.c_str()) != 0)
        return false;
    unlink(temporary.c_str());
    return true;
}

} // namespace

// Reads errno as it stands, so call it, or save its result, before another system call can change
// it.
std::string systemReason()
{
    return std::strerror(errno);
}

void checkOutputs(const std::vector<std::string>& outputs, const std::vector<FileIdentity>& inputs, bool force,
                  const std::string& folderToMake)
{
    std::vector<std::string> places;
    for (const std::string& output : outputs) {
        if (output == standardStream && isatty(STDOUT_FILENO))
            throw Failure(EXIT_USAGE, "standard output is a terminal, and audio is no text: redirect it to a file "
                                      "or a pipe, or name an output file");
        if (output == standardStream) {
            // The shell may have opened standard output on an input without
            // emptying it (>>, 1<>, a link): the bytes would land on it.
            struct stat status;
            if (fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode))
                for (const FileIdentity& input : inputs)
                    if (input.device == static_cast<std::uint64_t>(status.st_dev) &&
                        input.inode == static_cast<std::uint64_t>(status.st_ino))
                        refuseInput("standard output", input);
            continue;
        }
        struct stat status, link;
        const bool exists = stat(output.c_str(), &status) == 0;
        if (!exists && lstat(output.c_str(), &link) == 0)
            throw Failure(EXIT_OUTPUT_EXISTS, quoted(output) + " is a link to a missing file");
        if (exists) {
            if (const FileIdentity* input = inputAt(output, inputs))
                refuseInput(output, *input);
            if (S_ISDIR(status.st_mode))
                throw Failure(EXIT_OUTPUT_EXISTS, quoted(output) + " is a folder; name a file");
            if (S_ISREG(status.st_mode) && !force)
                throw Failure(EXIT_OUTPUT_EXISTS, quoted(output) + " exists; --force replaces it");
            if (S_ISREG(status.st_mode) && access(output.c_str(), W_OK) != 0)
                throw Failure(EXIT_WRITE_FAILED, "cannot write " + quoted(output) + ": " + systemReason());
        } else {
            const std::string folder = folderOf(output);
            const bool made = !folderToMake.empty() && canonical(folder) == canonical(folderToMake);
            struct stat place;
            if (made && stat(folder.c_str(), &place) == 0 && !S_ISDIR(place.st_mode))
                throw Failure(EXIT_OUTPUT_EXISTS, quoted(folder) + " is not a folder; --ir-report names a folder");
            if (!made && !isFolder(folder))
                throw Failure(EXIT_WRITE_FAILED,
                              "cannot write " + quoted(output) + ": there is no folder " + quoted(folder));
            // The file is made beside its name: its folder must take one.
            if (isFolder(folder) && access(folder.c_str(), W_OK | X_OK) != 0)
                throw Failure(EXIT_WRITE_FAILED, "cannot write " + quoted(output) + ": " + systemReason());
        }
        const std::string place = canonical(output);
        for (const std::string& earlier : places)
            if (earlier == place)
                throw Failure(EXIT_USAGE, quoted(output) + " would be written twice in one run");
        places.push_back(place);
    }
}

bool streamsTo(const std::string& path)
{
    struct stat status;
    if (path != standardStream)
        return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    return !(fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode) && flags >= 0 && (flags & O_APPEND) == 0 &&
             lseek(STDOUT_FILENO, 0, SEEK_CUR) == 0);
}

OutputTarget::OutputTarget(const std::string& outputPath, bool forced, const std::vector<FileIdentity>& inputFiles)
    : path(outputPath), target(outputPath), force(forced), inputs(inputFiles)
{
    if (path == standardStream) {
        descriptor = STDOUT_FILENO;
        // A file from its start, not one the shell appends to: libsndfile
        // goes back to complete the header.
        canSeek = !streamsTo(path);
        return;
    }
    struct stat status;
    const bool exists = stat(path.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode))
        throw Failure(EXIT_OUTPUT_EXISTS, quoted(path) + " is a folder; name a file");
    if (exists && !S_ISREG(status.st_mode)) {
        // Not a file to replace: a device or a pipe takes the bytes as they come.
        descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (descriptor < 0)
            throw Failure(EXIT_WRITE_FAILED, "cannot write " + quoted(path) + ": " + systemReason());
        ownsDescriptor = true;
        return;
    }
    // The file a link leads to is the one replaced; the link stays.
    target = exists ? resolved(path) : path;
    {
        // A hidden name no file has: one left by a run that was killed may
        // carry this run's process id, and is not this run's to remove.
        SignalsHeld held;
        const std::string hidden = folderOf(target) + "/." + nameOf(target) + ".part-" + std::to_string(getpid());
        for (int attempt = 1; descriptor < 0 && attempt <= 1000; ++attempt) {
            temporary = attempt == 1 ? hidden : hidden + "-" + std::to_string(attempt);
            descriptor = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (descriptor < 0 && errno != EEXIST)
                break;
        }
        if (descriptor < 0) {
            const std::string reason = errno == EEXIST ? "a thousand hidden names beside it are taken, as " +
                                                             quoted(temporary) + " is"
                                                       : systemReason();
            temporary.clear();
            throw Failure(EXIT_WRITE_FAILED, "cannot write " + quoted(path) + ": " + reason);
        }
        unfinished = std::make_unique<Unfinished>(temporary);
    }
    ownsDescriptor = true;
    canSeek = true;
    if (exists) {
        if (fchmod(descriptor, status.st_mode & 07777) != 0) {
            const std::string reason = systemReason();
            abandon();
            throw Failure(EXIT_WRITE_FAILED, "cannot write " + quoted(path) + ": " + reason);
        }
        // Root keeps the owner; anyone keeps a group they belong to; what
        // cannot be kept becomes the caller's, as for any file they write.
        const bool ownerKept = fchown(descriptor, status.st_uid, status.st_gid) == 0;
        static_cast<void>(ownerKept || fchown(descriptor, static_cast<uid_t>(-1), status.st_gid) == 0);
    }
}

OutputTarget::~OutputTarget()
{
    abandon();
}

// Does no harm when called again or after finish: place has given up the descriptor and commit has
// set finished, so the file is kept. After an undo that swapped, the temporary name holds this
// run's file, which goes here.
void OutputTarget::abandon()
{
    if (ownsDescriptor && descriptor >= 0)
        close(descriptor);
    descriptor = -1;
    if (!finished && !temporary.empty())
        unlink(temporary.c_str());
    unfinished.reset();
}

void OutputTarget::write(const std::string& bytes)
{
    writeAll(descriptor, bytes, path == standardStream ? std::string("to standard output") : quoted(path));
}

void OutputTarget::finish()
{
    SignalsHeld held;
    place();
    commit();
}

void OutputTarget::place()
{
    const std::string what = path == standardStream ? std::string("to standard output") : quoted(path);
    // The bytes are already where they belong, so only an owned descriptor is closed. placed stays
    // false and undo does nothing.
    if (temporary.empty()) {
        const bool closed = !ownsDescriptor || close(descriptor) == 0;
        ownsDescriptor = false;
        if (!closed)
            throw Failure(EXIT_WRITE_FAILED, "cannot write " + what + ": " + systemReason());
        return;
    }
    struct stat written;
    // Synced before the rename, since a crash could otherwise leave the final name on incomplete
    // contents. fstat needs the descriptor while it is open.
    const bool synced = fstat(descriptor, &written) == 0 && fsync(descriptor) == 0;
    const std::string syncFailure = synced ? std::string() : systemReason();
    const bool closed = close(descriptor) == 0;
    ownsDescriptor = false;
    if (!synced || !closed)
        throw Failure(EXIT_WRITE_FAILED, "cannot write " + quoted(path) + ": " + (synced ? systemReason() : syncFailure));
    // A rename keeps device and inode, so undo can use them to recognise this file under its new
    // name.
    mine = {static_cast<std::uint64_t>(written.st_dev), static_cast<std::uint64_t>(written.st_ino), path};
    SignalsHeld held;
    if (force) {
        // A file moved to the name meanwhile may be one the run reads.
        if (const FileIdentity* input = inputAt(target, inputs))
            refuseInput(path, *input);
        // The file replaced is swapped onto the temporary name, so that it
        // can come back until the run commits.
        if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
            // From here until commit or undo, the temporary name holds the file that was replaced.
            swapped = true;
            // A folder that took the name meanwhile is no file to replace.
            if (isFolder(temporary)) {
                // A second exchange puts the folder back under its name and this run's file under
                // the temporary one, where abandon removes it.
                renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
                swapped = false;
                throw Failure(EXIT_OUTPUT_EXISTS, quoted(path) + " became a folder while this run was writing it; it is "
                                                         "left as it is");
            }
        } else if (errno != ENOENT && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            throw Failure(EXIT_WRITE_FAILED, "cannot write " + quoted(path) + ": " + systemReason());
        // Nothing to swap with, or a file system that cannot swap: replaced.
        else if (std::rename(temporary.c_str(), target.c_str()) != 0)
            throw Failure(EXIT_WRITE_FAILED, "cannot write " + quoted(path) + ": " + systemReason());
    } else if (!renameWithoutReplacing(temporary, target)) {
        if (errno == EEXIST)
            throw Failure(EXIT_OUTPUT_EXISTS, quoted(path) + " appeared while this run was writing it; it is left as it "
                                                     "is (--force replaces it)");
        throw Failure(EXIT_WRITE_FAILED, "cannot write " + quoted(path) + ": " + systemReason());
    }
    placed = true;
}

// The point of no return: the replaced file is deleted, so undo could no longer bring it back.
// finished keeps abandon from unlinking afterwards.
void OutputTarget::commit()
{
    if (swapped)
        unlink(temporary.c_str());
    finished = true;
    if (unfinished != nullptr)
        unfinished->release();
}

void OutputTarget::undo()
{
    if (!placed)
        return;
    placed = false;
    if (swapped) {
        // The file replaced takes its name again; this run's goes with the
        // temporary name.
        swapped = false;
        renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
    } else {
        // Only this run's own file leaves the name.
        FileIdentity there;
        // Another program may have put its own file at this name since, and that one is left
        // alone.
        if (identify(target, &there) && there.device == mine.device && there.inode == mine.inode)
            unlink(target.c_str());
    }
}

// All targets take their names or none does. If the third of three throws in place, placed is 2,
// so the second and then the first are undone; the third was never placed, and its own cleanup
// removes its temporary file.
void finishTogether(const std::vector<OutputTarget*>& targets)
{
    SignalsHeld held;
    std::size_t placed = 0;
    try {
        for (; placed < targets.size(); ++placed)
            targets[placed]->place();
    } catch (...) {
        while (placed > 0)
            targets[--placed]->undo();
        throw;
    }
    // Starts only after the last place has succeeded, because each commit deletes what an undo
    // would need.
    for (OutputTarget* target : targets)
        target->commit();
}

} // namespace vesk::audition
