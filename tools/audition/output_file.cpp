#include "output_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "options.h"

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
        const ssize_t wrote = ::write(fd, next, left);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            throw Failure(EXIT_WRITE_FAILED, "cannot write " + what + ": " + systemReason());
        next += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
}

[[noreturn]] void failWriting(const std::string& path, int fd, const std::string& temporary)
{
    const std::string reason = systemReason();
    if (fd >= 0)
        close(fd);
    if (!temporary.empty())
        unlink(temporary.c_str());
    throw Failure(EXIT_WRITE_FAILED, "cannot write " + path + ": " + reason);
}

} // namespace

std::string systemReason()
{
    return std::strerror(errno);
}

void checkOutputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                  bool force, const std::string& folderToMake)
{
    std::vector<std::string> places;
    for (const std::string& output : outputs) {
        if (output == standardStream)
            continue;
        struct stat status, link;
        const bool exists = stat(output.c_str(), &status) == 0;
        if (!exists && lstat(output.c_str(), &link) == 0)
            throw Failure(EXIT_OUTPUT_EXISTS, output + " is a link to a missing file");
        if (exists) {
            for (const std::string& input : inputs) {
                struct stat other;
                if (stat(input.c_str(), &other) == 0 && other.st_dev == status.st_dev &&
                    other.st_ino == status.st_ino)
                    throw Failure(EXIT_OUTPUT_EXISTS, output + " is the input " + input +
                                                          "; a run never writes over its input");
            }
            if (S_ISDIR(status.st_mode))
                throw Failure(EXIT_OUTPUT_EXISTS, output + " is a folder; name a file");
            if (!force)
                throw Failure(EXIT_OUTPUT_EXISTS, output + " exists; --force replaces it");
            if (S_ISREG(status.st_mode) && access(output.c_str(), W_OK) != 0)
                throw Failure(EXIT_WRITE_FAILED, "cannot write " + output + ": " + systemReason());
        } else {
            const std::string folder = folderOf(output);
            const bool made = !folderToMake.empty() && canonical(folder) == canonical(folderToMake);
            if (!made && !isFolder(folder))
                throw Failure(EXIT_WRITE_FAILED,
                              "cannot write " + output + ": there is no folder " + folder);
        }
        const std::string place = canonical(output);
        for (const std::string& earlier : places)
            if (earlier == place)
                throw Failure(EXIT_USAGE, output + " would be written twice in one run");
        places.push_back(place);
    }
}

void writeOutput(const std::string& path, const std::string& bytes)
{
    if (path == standardStream) {
        writeAll(STDOUT_FILENO, bytes, "to standard output");
        return;
    }
    struct stat status;
    const bool exists = stat(path.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        // Not a file to replace: a device or a pipe takes the bytes as they come.
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            failWriting(path, fd, {});
        writeAll(fd, bytes, path);
        if (close(fd) != 0)
            failWriting(path, -1, {});
        return;
    }

    // The file a link leads to is the one replaced; the link stays.
    const std::string target = exists ? resolved(path) : path;
    const std::string temporary =
        folderOf(target) + "/." + nameOf(target) + ".part-" + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        failWriting(path, fd, {});
    if (exists) {
        if (fchmod(fd, status.st_mode & 07777) != 0)
            failWriting(path, fd, temporary);
        // Root keeps the owner; anyone keeps a group they belong to; what
        // cannot be kept becomes the caller's, as for any file they write.
        const bool ownerKept = fchown(fd, status.st_uid, status.st_gid) == 0;
        const bool groupKept = ownerKept || fchown(fd, static_cast<uid_t>(-1), status.st_gid) == 0;
        static_cast<void>(groupKept);
    }
    try {
        writeAll(fd, bytes, path);
    } catch (const Failure&) {
        close(fd);
        unlink(temporary.c_str());
        throw;
    }
    if (fsync(fd) != 0)
        failWriting(path, fd, temporary);
    if (close(fd) != 0)
        failWriting(path, -1, temporary);
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
        failWriting(path, -1, temporary);
}

} // namespace vesk::audition
