// vesk-audition: renders audio through the module library exactly as the host
// would drive it, to hear a setting and measure its tail before loading the
// library into the host.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio_file.h"
#include "options.h"
#include "report.h"
#include "session.h"

using namespace vesk::audition;

namespace {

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

int audition(const Options& options)
{
    AudioFile input;
    if (options.source == Source::File) {
        input = readAudioFile(options.inputPath);
    } else {
        input.sampleRate = options.sampleRate.value_or(44100.0);
        input.signal = options.source == Source::Impulse ? unitImpulse() : demoSignal(input.sampleRate);
        input.format = floatWavFormat();
    }
    const double sampleRate = options.sampleRate.value_or(input.sampleRate);

    // The report's folder may hold the output too, so it comes first.
    if (!options.irReportDir.empty() && mkdir(options.irReportDir.c_str(), 0777) != 0 &&
        errno != EEXIST)
        throw Failure(EXIT_WRITE_FAILED, "cannot make " + options.irReportDir);

    const bool writesOutput = !options.outputPath.empty();
    int format = 0;
    if (writesOutput) {
        if (options.source == Source::File && sameFile(options.inputPath, options.outputPath))
            throw Failure(EXIT_OUTPUT_EXISTS, "the output would overwrite the input");
        if (!options.force && fileExists(options.outputPath))
            throw Failure(EXIT_OUTPUT_EXISTS,
                          options.outputPath + " exists; --force replaces it");
        format = outputFormat(input.format, options.format, options.bits);
    }

    const std::string modulePath =
        options.modulePath.empty() ? moduleLibraryPath() : options.modulePath;
    std::string error;
    auto library = vesk::hostkit::Library::open(modulePath, &error);
    if (!library)
        throw Failure(EXIT_NO_MODULE, error);

    SessionSettings settings;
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

    if (writesOutput) {
        Session session(*library, settings);
        ProgressBar progress(!options.quiet);
        const auto started = std::chrono::steady_clock::now();
        const Render render = session.render(input.signal, options.tailSeconds, std::ref(progress));
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        writeAudioFile(options.outputPath, render.output, sampleRate, format);
        std::cout << "wrote " << options.outputPath << "\n" << summarize(render, sampleRate, wall);
    }

    if (!options.irReportDir.empty()) {
        SessionSettings impulseSettings = settings;
        impulseSettings.monoInput = false;
        Session session(*library, impulseSettings);
        // Three theoretical decay times, so the fits see the whole slope.
        const double seconds =
            std::clamp(3.0 * theoreticalDecaySeconds(settings.size, sampleRate), 5.0, 60.0);
        const Render impulse = session.render(unitImpulse(), seconds);
        std::cout << writeImpulseReport(options.irReportDir, impulse, sampleRate, impulseSettings,
                                        plotScriptPath())
                  << "\n";
    }
    return EXIT_OK;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return audition(parseOptions(argc, argv));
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
