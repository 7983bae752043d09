#pragma once

// Where a run's files go. Every file a run writes is checked before anything
// is rendered, so a refusal leaves the disk as it was; then each is written
// whole, or not at all.

#include <string>
#include <vector>

namespace vesk::audition {

// The name that means standard output.
constexpr const char* standardStream = "-";

// Refuses (Failure) any of `outputs` that is one of `inputs` by any name,
// that two outputs share, that exists without `force`, that is a folder, or
// whose folder is missing (unless it is `folderToMake`, which the run makes).
void checkOutputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                  bool force, const std::string& folderToMake = {});

// Writes `bytes` to what `path` names. A regular file is replaced at once
// through a temporary file beside it, keeping its mode and, where the caller
// may keep them, its owner and group; a symbolic link is followed and its
// target replaced, the link kept; a device, FIFO or socket is written to in
// place; "-" is standard output. Throws Failure(EXIT_WRITE_FAILED) with the
// system's reason.
void writeOutput(const std::string& path, const std::string& bytes);

// The system's reason for the last failure, as a user reads it.
std::string systemReason();

} // namespace vesk::audition
