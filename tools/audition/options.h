#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "module_hosts/offline_render.h"

namespace vesk::audition {

// Every way a run can fail, each with its own exit code.
enum ExitCode {
    EXIT_OK = 0,
    EXIT_USAGE = 2,
    EXIT_BAD_INPUT = 3,
    EXIT_TOO_MANY_CHANNELS = 4,
    EXIT_OUTPUT_EXISTS = 5,
    EXIT_NO_MODULE = 6,
    EXIT_MODULE_REFUSED = 7,
    EXIT_WRITE_FAILED = 8,
};

// A failure reported to the user as one line, with its exit code.
struct Failure : std::runtime_error {
    Failure(ExitCode code, const std::string& message) : std::runtime_error(message), code(code) {}
    ExitCode code;
};

enum class Source { File, Impulse, Demo };

struct Options {
    Source source = Source::File;
    std::string inputPath;
    std::string outputPath;
    std::string modulePath;
    std::string irReportDir;

    // The render as the options set it: the pins (each at the pin set's
    // default until an option sets it), the Gate's schedule, the block, the
    // call, the inputs' statuses (--input-status held) and the tail. The
    // input gives its rate and whether it is mono.
    hosts::RenderSettings render;
    std::optional<double> sampleRate; // --rate

    std::string format; // wav, aiff, flac; empty: the input's
    std::string bits;   // 16, 24, 32f; empty: the input's
    bool force = false;
    bool quiet = false;
};

// Throws Failure(EXIT_USAGE) on anything it cannot take.
Options parseOptions(int argc, char** argv);

// Both made from the one table of options that the parser reads.
std::string usageText();
std::string manualPage();

} // namespace vesk::audition
