// vesk-audition: renders audio through the module library exactly as the host
// would drive it, to hear a setting and measure its tail before loading the
// library into the host.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio_file.h"
#include "options.h"
#include "output_file.h"
#include "report.h"
#include "session.h"
#include "module/pin_set.h"
#include "module_hosts/tool_limits.h"

using namespace vesk;
using namespace vesk::audition;

namespace {

std::string number(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string executableDir()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string full(path, static_cast<std::size_t>(length));
    return full.substr(0, full.rfind('/'));
}

// The first of a file's places that exists: beside the program (a build
// tree or an unpacked package), or where an installed package puts it,
// relative to the program's folder (/usr/bin).
std::string installedFile(const std::vector<std::string>& places)
{
    const std::string dir = executableDir();
    for (const std::string& place : places)
        if (access((dir + "/" + place).c_str(), F_OK) == 0)
            return dir + "/" + place;
    return dir + "/" + places.front();
}

std::string moduleLibraryPath()
{
    return installedFile({"vesk-reverb.so", "../lib/" VESK_LIBRARY_ARCHITECTURE "/vesk-reverb/vesk-reverb.so"});
}

std::string plotScriptPath()
{
    return installedFile({"ir_plot.py", "../share/vesk-reverb/ir_plot.py"});
}

class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : enabled(enabled && isatty(STDERR_FILENO)) {}
    ~ProgressBar()
    {
        if (shown)
            std::fputs("\r\033[K", stderr);
    }
    void operator()(double fraction)
    {
        if (!enabled)
            return;
        const double elapsed = secondsSince(started);
        // Short renders stay quiet; longer ones redraw a few times a second.
        if (elapsed < 1.0 || (shown && secondsSince(lastDrawn) < 0.1))
            return;
        const int width = 40;
        const int filled = static_cast<int>(fraction * width);
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
                     width - filled, "", static_cast<int>(fraction * 100.0));
        std::fflush(stderr);
        shown = true;
        lastDrawn = std::chrono::steady_clock::now();
    }

private:
    static double secondsSince(std::chrono::steady_clock::time_point t)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    }
    bool enabled;
    bool shown = false;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn;
};

// Values the module holds to its range are said so, once each.
void noteClampedControls(const Options& options)
{
    const struct {
        const char* option;
        double volts;
        PinIndex pin;
    } controls[] = {{"--size", options.size, PIN_SIZE},
                    {"--width", options.width, PIN_WIDTH},
                    {"--damp", options.damp, PIN_DAMP},
                    {"--mix", options.mix, PIN_MIX}};
    for (const auto& control : controls) {
        const std::string note = hosts::clampNote(control.option, control.pin, control.volts);
        if (!note.empty())
            std::cerr << "vesk-audition: " << note << "\n";
    }
}

int runAudition(const Options& options)
{
    AudioFile input;
    if (options.source == Source::File) {
        input = readAudioFile(options.inputPath);
        if (options.sampleRate && *options.sampleRate != input.sampleRate)
            throw Failure(EXIT_USAGE, "--rate " + number(*options.sampleRate) + " differs from the " +
                                          number(input.sampleRate) + " Hz of " + options.inputPath +
                                          ": a file plays at its own rate, so resample it first "
                                          "(--rate sets the rate of --impulse and --demo)");
    } else {
        input.sampleRate = options.sampleRate.value_or(44100.0);
        input.signal = options.source == Source::Impulse ? unitImpulse() : demoSignal(input.sampleRate);
        input.format = floatWavFormat();
    }
    const double sampleRate = input.sampleRate;
    noteClampedControls(options);

    // Every file this run writes is checked before anything is rendered.
    const bool writesOutput = !options.outputPath.empty();
    const std::string modulePath =
        options.modulePath.empty() ? moduleLibraryPath() : options.modulePath;
    std::vector<std::string> outputs, inputs = {modulePath, plotScriptPath()};
    if (options.source == Source::File && options.inputPath != standardStream)
        inputs.push_back(options.inputPath);
    if (writesOutput)
        outputs.push_back(options.outputPath);
    if (!options.irReportDir.empty())
        for (const std::string& file : impulseReportFiles(options.irReportDir))
            outputs.push_back(file);
    checkOutputs(outputs, inputs, options.force, options.irReportDir);
    const int format =
        writesOutput ? outputFormat(options.outputPath, input.format, options.format, options.bits) : 0;

    std::string error;
    auto library = vesk::hostkit::Library::open(modulePath, &error);
    if (!library)
        throw Failure(EXIT_NO_MODULE, error);
    if (!options.irReportDir.empty() && mkdir(options.irReportDir.c_str(), 0777) != 0 &&
        errno != EEXIST)
        throw Failure(EXIT_WRITE_FAILED, "cannot make " + options.irReportDir + ": " + systemReason());

    hosts::RenderSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = options.blockSize;
    settings.callSize = options.callSize;
    settings.size = options.size;
    settings.width = options.width;
    settings.damp = options.damp;
    settings.mix = options.mix;
    settings.gate = options.gate;
    settings.mode = options.mode;
    settings.sleep = options.sleep;
    settings.reportHeldInputs = options.reportHeldInputs;
    settings.monoInput = input.signal.mono;
    settings.tailSeconds = options.tailSeconds;

    // With the render on standard output, the words go to the error output.
    std::ostream& say = options.outputPath == standardStream ? std::cerr : std::cout;
    if (writesOutput) {
        ProgressBar progress(!options.quiet);
        const auto started = std::chrono::steady_clock::now();
        const Render render = renderWhole(*library, settings, input.signal, std::ref(progress));
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        writeOutput(options.outputPath, encodeAudio(render.output, sampleRate, format));
        say << "wrote " << (options.outputPath == standardStream ? "to standard output" : options.outputPath)
            << " (" << sampleFormatName(format) << ")\n"
            << summarize(render, settings, wall, format);
    }

    if (!options.irReportDir.empty()) {
        hosts::RenderSettings impulseSettings = settings;
        impulseSettings.monoInput = false;
        // Three theoretical decay times, so the fits see the whole slope.
        impulseSettings.tailSeconds =
            std::clamp(3.0 * theoreticalDecaySeconds(settings.size, sampleRate), 5.0, 60.0);
        const Render impulse = renderWhole(*library, impulseSettings, unitImpulse());
        say << writeImpulseReport(options.irReportDir, impulse, sampleRate, impulseSettings,
                                  plotScriptPath())
            << "\n";
    }
    return EXIT_OK;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return runAudition(parseOptions(argc, argv));
    } catch (const Failure& failure) {
        if (failure.code == EXIT_OK) {
            std::cout << failure.what();
            return EXIT_OK;
        }
        std::cerr << "vesk-audition: " << failure.what() << "\n";
        return failure.code;
    } catch (const std::exception& e) {
        std::cerr << "vesk-audition: " << e.what() << "\n";
        return EXIT_WRITE_FAILED;
    }
}
