// vesk-audition: renders audio through the module library exactly as the host
// would drive it, to hear a setting and measure its tail before loading the
// library into the host.
#include <algorithm>
#include <memory>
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

#include "audio_output.h"
#include "audio_input.h"
#include "options.h"
#include "quoted.h"
#include "output_file.h"
#include "signal_cleanup.h"
#include "report.h"
#include "render_loop.h"
#include "module/pin_set.h"
#include "module_hosts/pin_settings.h"
#include "module_hosts/render_limits.h"
#include "module_hosts/render_notes.h"

using namespace vesk;
using namespace vesk::audition;

namespace {

// Stream formatting keeps six significant digits and drops trailing zeros, so 44100.0 reads
// "44100" where std::to_string would give "44100.000000". The text goes into messages and into
// hosts::readSetting.
std::string number(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// The folder comes from the /proc/self/exe link rather than argv[0], so it does not depend on how
// the program was started: "/usr/bin/tool" gives "/usr/bin". When the link cannot be read, "."
// makes the lookups relative to the working directory.
std::string executableDir()
{
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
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
    // With none of the places present, the first is still returned, so the caller gets a path that
    // fails when used rather than an empty one. `places` must hold at least one entry.
    return dir + "/" + places.front();
}

std::string moduleLibraryPath()
{
    // VESK_LIBRARY_ARCHITECTURE has to be a string literal, because it is joined to its neighbours
    // at compile time.
    return installedFile({"vesk-reverb.so", "../lib/" VESK_LIBRARY_ARCHITECTURE "/vesk-reverb/vesk-reverb.so"});
}

std::string plotScriptPath()
{
    return installedFile({"ir_plot.py", "../share/vesk-reverb/ir_plot.py"});
}

// A bar redrawn in place on the error output, called with the fraction done. It draws only on a
// terminal, so redirected error output gets no control characters.
class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : enabled(enabled && isatty(STDERR_FILENO)) {}
    ~ProgressBar()
    {
        // Returns to the line's start and clears it, but only if something was drawn. When a
        // render throws, unwinding runs this before main prints the reason, so the message starts
        // on an empty line.
        if (shown)
            std::fputs("\r\033[K", stderr);
    }
    void operator()(double fraction)
    {
        if (!enabled)
            return;
        // The first second counts from construction. lastDrawn is read only once `shown` is set,
        // since it holds no real time before the first draw.
        const double elapsed = secondsSince(started);
        // Short renders stay quiet; longer ones redraw a few times a second.
        if (elapsed < 1.0 || (shown && secondsSince(lastDrawn) < 0.1))
            return;
        const int width = 40;
        // Truncation keeps the bar from running ahead: 0.5 gives 20 marks, 20 spaces and 50%, and
        // 100% appears only once the fraction reaches 1. The literal below must hold at least
        // `width` marks.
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
        // The steady clock keeps the intervals right when the system's time is changed.
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    }
    bool enabled;
    bool shown = false;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn;
};

// Values the module holds to its range are said so, once each; so is a
// Gate schedule that the mode does not read.
void noteClampedControls(const Options& options)
{
    const hosts::RenderSettings& render = options.render;
    std::vector<std::string> notes;
    for (const hosts::PinSetting& setting : hosts::pinSettings) {
        const std::string option = std::string("--") + setting.key;
        if (setting.form == hosts::SettingForm::volts)
            notes.push_back(hosts::clampNote(option, setting.pin, render.pins[setting.pin]));
        if (setting.form != hosts::SettingForm::schedule || render.gate.empty())
            continue;
        for (const hosts::GatePoint& point : render.gate)
            notes.push_back(hosts::clampNote(option, setting.pin, point.volts));
        notes.push_back(hosts::unusedGateNote(option, static_cast<std::int32_t>(render.pins[PIN_MODE])));
    }
    std::vector<std::string> said;
    for (const std::string& note : notes) {
        if (note.empty() || std::find(said.begin(), said.end(), note) != said.end())
            continue;
        std::cerr << "vesk-audition: " << note << "\n";
        said.push_back(note);
    }
}

// What a run reads: the module library, the plot script and the input, so
// that no output lands on one of them.
std::vector<FileIdentity> filesRead(const std::string& modulePath, const AudioInput* input)
{
    std::vector<FileIdentity> files;
    for (const std::string& path : {modulePath, plotScriptPath()}) {
        FileIdentity identity;
        // A path that cannot be identified is left out without an error here; a module that cannot
        // be opened is reported when the library is loaded.
        if (identify(path, &identity))
            files.push_back(identity);
    }
    if (input != nullptr)
        files.insert(files.end(), input->identity().begin(), input->identity().end());
    return files;
}

int runAudition(const Options& options)
{
    removeUnfinishedFilesOnSignals();
    std::unique_ptr<AudioInput> file;
    StereoSignal generated;
    double sampleRate = options.sampleRate.value_or(options.render.sampleRate);
    int inputFormat = floatWavFormat();
    if (options.source == Source::File) {
        file = std::make_unique<AudioInput>(options.inputPath);
        const std::string named = options.inputPath == standardStream ? "standard input" : quoted(options.inputPath);
        if (options.sampleRate && *options.sampleRate != file->sampleRate())
            throw Failure(EXIT_USAGE, "--rate " + number(*options.sampleRate) + " differs from the " +
                                          number(file->sampleRate()) + " Hz of " + named +
                                          ": a file plays at its own rate, so resample it first "
                                          "(--rate sets the rate of --impulse and --demo)");
        std::string refusal;
        double rate = 0.0;
        if (!hosts::readSetting(hosts::Setting::sampleRate, number(file->sampleRate()), named + "'s rate", &rate,
                                &refusal))
            throw Failure(EXIT_BAD_INPUT, refusal);
        sampleRate = file->sampleRate();
        inputFormat = file->format();
        if (!file->note().empty())
            std::cerr << "vesk-audition: " << file->note() << "\n";
    } else {
        generated = options.source == Source::Impulse ? unitImpulse() : demoSignal(sampleRate);
    }
    noteClampedControls(options);

    // Every file this run writes is checked before anything is rendered.
    const bool writesOutput = !options.outputPath.empty();
    const std::string modulePath =
        options.modulePath.empty() ? moduleLibraryPath() : options.modulePath;
    const std::vector<FileIdentity> inputs = filesRead(modulePath, file.get());
    std::vector<std::string> outputs;
    if (writesOutput)
        outputs.push_back(options.outputPath);
    if (!options.irReportDir.empty())
        for (const std::string& report : impulseReportFiles(options.irReportDir))
            outputs.push_back(report);
    checkOutputs(outputs, inputs, options.force, options.irReportDir);
    const int format =
        writesOutput ? outputFormat(options.outputPath, inputFormat, options.format, options.bits) : 0;
    // Refused before a FIFO is opened, which would wait for its reader.
    if (writesOutput && (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF && streamsTo(options.outputPath))
        throw Failure(EXIT_USAGE, aiffStreamRefusal(options.outputPath));

    hosts::RenderSettings settings = options.render;
    settings.sampleRate = sampleRate;
    settings.monoInput = file != nullptr ? file->mono() : generated.mono;

    std::string error;
    // The child that tries the library renders a moment of it as this run
    // will, so that damage met only in rendering is a failed load too; a
    // refusal is left for the run itself to report.
    auto library = vesk::hostkit::Library::open(modulePath, &error, [&settings](vesk::hostkit::Library& trial) {
        hosts::RenderSettings moment = settings;
        moment.tailSeconds = 0.1;
        try {
            renderWhole(trial, moment, unitImpulse());
        } catch (const Failure&) {
        }
    });
    if (!library)
        throw Failure(EXIT_NO_MODULE, error);
    // A report's folder that this run makes goes again if the run ends
    // before anything of its own is in it.
    std::unique_ptr<MadeFolder> madeFolder;
    if (!options.irReportDir.empty()) {
        SignalsHeld held;
        if (mkdir(options.irReportDir.c_str(), 0777) == 0)
            madeFolder = std::make_unique<MadeFolder>(options.irReportDir);
        else if (errno != EEXIST)
            throw Failure(EXIT_WRITE_FAILED, "cannot make " + quoted(options.irReportDir) + ": " + systemReason());
    }

    // With the render on standard output, the words go to the error output.
    std::ostream& say = options.outputPath == standardStream ? std::cerr : std::cout;
    std::unique_ptr<OutputTarget> target;
    std::string shortNote, rendered;
    if (writesOutput) {
        target = std::make_unique<OutputTarget>(options.outputPath, options.force, inputs);
        AudioOutput audio(*target, sampleRate, format);
        ProgressBar progress(!options.quiet);
        // The longest the render may be, where the input's length is known.
        const std::int64_t inputFrames =
            file != nullptr ? file->statedFrames() : static_cast<std::int64_t>(generated.frames());
        const double longest = static_cast<double>(hosts::mostFrames(settings, inputFrames));
        const auto started = std::chrono::steady_clock::now();
        const InputFill fill = file != nullptr ? InputFill([&](float* left, float* right, std::int32_t frames) {
            return file->read(left, right, frames);
        })
                                               : fillFrom(generated);
        const hosts::RenderSummary summary = renderStream(
            *library, settings, fill,
            [&](const float* left, const float* right, std::int32_t frames) { audio.write(left, right, frames); },
            [&](std::int64_t frames) {
                if (inputFrames >= 0)
                    progress(static_cast<double>(frames) / longest);
            });
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        audio.close();
        if (file != nullptr && file->statedFrames() > file->framesRead())
            shortNote = "vesk-audition: " +
                        (options.inputPath == standardStream ? std::string("standard input") : quoted(options.inputPath)) +
                        " ends after " + std::to_string(file->framesRead()) + " of the " +
                        std::to_string(file->statedFrames()) + " frames its header gives: rendered what it holds\n";
        rendered = "wrote " + (options.outputPath == standardStream ? std::string("to standard output") : quoted(options.outputPath)) +
                   " (" + sampleFormatName(format) + ")\n" + summarize(summary, settings, wall, format);
    }

    std::string reported;
    if (!options.irReportDir.empty()) {
        hosts::RenderSettings impulseSettings = settings;
        impulseSettings.monoInput = false;
        // Three theoretical decay times, so the fits see the whole slope.
        impulseSettings.tailSeconds =
            std::clamp(3.0 * theoreticalDecaySeconds(settings.pins[PIN_SIZE], sampleRate), 5.0, 60.0);
        const Render impulse = renderWhole(*library, impulseSettings, unitImpulse());
        reported = writeImpulseReport(options.irReportDir, impulse, sampleRate, impulseSettings, plotScriptPath(),
                                      options.force, inputs, target.get()) +
                   "\n";
        if (madeFolder != nullptr)
            madeFolder->keep();
    } else if (target != nullptr) {
        target->finish();
    }
    std::cerr << shortNote;
    say << rendered << reported;
    return EXIT_OK;
}

} // namespace

// Catching here makes sure the stack unwinds, so the destructors run before the program ends. A
// Failure brings its own exit code; any other standard exception has none and ends with
// EXIT_WRITE_FAILED.
int main(int argc, char** argv)
{
    try {
        return runAudition(parseOptions(argc, argv));
    } catch (const Failure& failure) {
        // A Failure with EXIT_OK is an early end that succeeded: its text goes to standard output
        // as it is, without the program's name or an added newline.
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
