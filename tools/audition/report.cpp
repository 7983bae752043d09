/*
 * Writes an impulse response out as audio, JSON figures and, where a plotting Python is found, a
 * picture; it also puts a render's figures into words. writeImpulseReport holds its files as
 * unfinished OutputTargets, runs the plot script on the first two, and only then lets them all
 * take their names together. run starts and drains the child processes, and findPlottingPython and
 * whyItFailed turn how they ended into a choice or a reason. A missing picture is told in the
 * returned line and is no failure.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <poll.h>
#include <sys/stat.h>
#include <memory>
#include <unistd.h>

#include "audio_output.h"
#include "module_hosts/decay.h"
#include "module_hosts/pin_settings.h"
#include "module_hosts/render_notes.h"
#include "module/control_range.h"
#include "reverb/tuning.h"
#include "options.h"
#include "output_file.h"
#include "quoted.h"

extern char** environ;

namespace vesk::audition {

using hosts::DecayFit;
using hosts::energyDecayCurve;
using hosts::fitDecay;

namespace {

constexpr double meanCombLength = tuning::meanCombLength();
// The decay curve's points in the report, evenly spaced over the whole
// response: more than the plot has pixels across the decay it shows.
constexpr std::int32_t curvePoints = 4000;

// How a command ended: its exit status (128 and the signal's number when a
// signal ended it), or the reason it could not start.
struct Ended {
    // Left at -1 when no exit status was obtained, so a test against 0 also covers a command that
    // never started.
    int status = -1;
    int startError = 0;
};

// Runs a command; its standard output goes to `output` and its error output
// to `errors` when given, else each is discarded.
Ended run(const std::vector<std::string>& command, std::string* output = nullptr, std::string* errors = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int outEnds[2] = {-1, -1}, errEnds[2] = {-1, -1};
    // Close-on-exec keeps the pipes' own ends out of the child; the dup2 actions below make copies
    // on 1 and 2 that stay open there.
    if (output != nullptr && pipe2(outEnds, O_CLOEXEC) != 0)
        return {-1, errno};
    if (errors != nullptr && pipe2(errEnds, O_CLOEXEC) != 0)
        return {-1, errno};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != nullptr)
        posix_spawn_file_actions_adddup2(&actions, outEnds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errors != nullptr)
        posix_spawn_file_actions_adddup2(&actions, errEnds[1], 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child;
    const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Both pipes are drained together, so that neither fills while the
    // other waits.
    std::string* into[2] = {output, errors};
    int from[2] = {outEnds[0], errEnds[0]};
    // The parent's write ends must go before the reading starts: while one is open, read never
    // reports the end and the loop below would wait for ever.
    for (int* ends : {outEnds, errEnds})
        if (ends[1] >= 0)
            close(ends[1]);
    while (failed == 0 && (from[0] >= 0 || from[1] >= 0)) {
        pollfd waiting[2];
        nfds_t count = 0;
        for (int i = 0; i < 2; ++i)
            if (from[i] >= 0)
                waiting[count++] = {from[i], POLLIN, 0};
        if (poll(waiting, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (nfds_t w = 0; w < count; ++w) {
            // A closed write end may show as POLLHUP without POLLIN, so any event leads to a read,
            // which then returns 0 and retires the pipe.
            if (waiting[w].revents == 0)
                continue;
            const int i = waiting[w].fd == from[0] ? 0 : 1;
            char chunk[65536];
            const ssize_t got = read(from[i], chunk, sizeof chunk);
            if (got > 0)
                into[i]->append(chunk, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR) {
                close(from[i]);
                from[i] = -1;
            }
        }
    }
    for (int fd : from)
        if (fd >= 0)
            close(fd);
    if (failed != 0)
        return {-1, failed};
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return {-1, errno};
    // An exit with 3 gives 3; a child ended by signal 9 gives 137, which whyItFailed turns back
    // into the signal's name.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), 0};
}

// The last line a program wrote to its error output, as its reason.
std::string lastLine(const std::string& text)
{
    // Trailing line ends and spaces go first, or a text ending in a newline would give an empty
    // last line: "Traceback", newline, "ImportError: x", newline gives "ImportError: x". A blank
    // text gives an empty string, which whyItFailed takes as no reason.
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' '))
        trimmed.pop_back();
    const std::size_t newline = trimmed.rfind('\n');
    return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}

// Why a program did not do what it was run for, as a user reads it: the
// last line of its error output, else how it ended.
std::string whyItFailed(const Ended& ended, const std::string& errors)
{
    // Asked first: a command that never started has status -1 and no error output, and would
    // otherwise be told as having ended with that status.
    if (ended.startError != 0)
        return std::string("it does not run: ") + std::strerror(ended.startError);
    const std::string reason = lastLine(errors);
    if (!reason.empty())
        return reason;
    if (ended.status > 128)
        return "a signal ended it (" + std::string(strsignal(ended.status - 128)) + ") and it said nothing";
    // Status 0 comes here only from writeImpulseReport, when the script succeeded but its standard
    // output was empty.
    if (ended.status == 0)
        return "it ended well but wrote no picture";
    return "it ended with status " + std::to_string(ended.status) + " and said nothing";
}

// The python3 that draws ir.png: the one VESK_PYTHON names, and then that
// one only, as the user chose it; else the one on PATH, or the system's own
// (where Debian's python3-numpy and python3-matplotlib install). Empty,
// with the reason in `why`, when none can import numpy and matplotlib.
std::string findPlottingPython(std::string* why)
{
    const std::vector<std::string> imports = {"-c", "import numpy, matplotlib"};
    // Set to nothing, it is not set, as for other such variables.
    const char* chosen = std::getenv("VESK_PYTHON");
    if (chosen != nullptr && *chosen != '\0') {
        std::string errors;
        const Ended ended = run({chosen, imports[0], imports[1]}, nullptr, &errors);
        if (ended.status == 0)
            return chosen;
        *why = "VESK_PYTHON (" + quoted(chosen) + ") cannot import numpy and matplotlib: " +
               whyItFailed(ended, errors);
        return {};
    }
    // The bare name is looked up on PATH by posix_spawnp. The full path comes second, so that a
    // python3 on PATH without the packages does not hide the system's.
    for (const char* python : {"python3", "/usr/bin/python3"})
        if (run({python, imports[0], imports[1]}).status == 0)
            return python;
    *why = "no python3 with numpy and matplotlib (Debian: python3-numpy, python3-matplotlib; VESK_PYTHON "
           "names another)";
    return {};
}

// JSON has no spelling for infinity or NaN, so those become null. Nine significant digits are
// enough to tell any two floats apart; 0.1234567891 is written as 0.123456789.
std::string jsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    std::ostringstream out;
    out.precision(9);
    out << value;
    return out.str();
}

std::string fitJson(const std::optional<DecayFit>& fit)
{
    if (!fit)
        return "null";
    return "{\"seconds\": " + jsonNumber(fit->seconds()) + ", \"slope_db_per_s\": " +
           jsonNumber(fit->slope) + ", \"intercept_db\": " + jsonNumber(fit->intercept) + "}";
}

} // namespace

// The order is relied on: writeImpulseReport takes the audio, the JSON and the picture as entries
// 0, 1 and 2.
std::vector<std::string> impulseReportFiles(const std::string& dir)
{
    return {dir + "/ir.wav", dir + "/ir.json", dir + "/ir.png"};
}

double roomSizeForVolts(double sizeVolts)
{
    return vesk::roomSizeFor(static_cast<float>(sizeVolts) / VESK_VOLTS_PER_UNIT);
}

// Lets the combs' mean length stand for all of them, so this is a single predicted figure to set
// beside the fitted ones; nothing in it is measured from the response.
double theoreticalDecaySeconds(double sizeVolts, double sampleRate)
{
    return hosts::combDecaySeconds(meanCombLength, sampleRate, roomSizeForVolts(sizeVolts));
}

// Works in the order the files depend on each other: audio and JSON first, since the script reads
// both, then the picture. A throw before finishTogether gives no temporary file its name, as each
// OutputTarget's destructor removes its own. When `output` is given, its bytes must already be
// written, because it is finished here along with the report. Returns the line that tells the user
// what was written.
std::string writeImpulseReport(const std::string& dir, const Render& impulse, double sampleRate,
                               const hosts::RenderSettings& settings, const std::string& plotScript, bool force,
                               const std::vector<FileIdentity>& inputs, OutputTarget* output)
{
    const std::vector<std::string> files = impulseReportFiles(dir);
    OutputTarget wav(files[0], force, inputs);
    writeAudio(wav, impulse.output, sampleRate, floatWavFormat());

    const double roomSize = roomSizeForVolts(settings.pins[PIN_SIZE]);
    const double theoretical = theoreticalDecaySeconds(settings.pins[PIN_SIZE], sampleRate);
    std::ostringstream json;
    json << "{\n  \"sample_rate\": " << jsonNumber(sampleRate) << ",\n"
         << "  \"settings_volts\": {";
    // Empty until the first entry is out, so settings skipped for their form leave no stray comma.
    const char* between = "";
    for (const hosts::PinSetting& setting : hosts::pinSettings)
        if (setting.form == hosts::SettingForm::volts) {
            json << between << "\"" << setting.key << "\": " << jsonNumber(settings.pins[setting.pin]);
            between = ", ";
        }
    json << "},\n"
         << "  \"room_size\": " << jsonNumber(roomSize) << ",\n"
         << "  \"mean_comb_samples\": " << jsonNumber(meanCombLength) << ",\n"
         << "  \"theoretical_decay_seconds\": " << jsonNumber(theoretical) << ",\n"
         << "  \"length_seconds\": " << jsonNumber(static_cast<double>(impulse.output.left.size()) / sampleRate)
         << ",\n"
         << "  \"channels\": [\n";
    const std::vector<float>* channels[] = {&impulse.output.left, &impulse.output.right};
    const char* names[] = {"left", "right"};
    for (int c = 0; c < 2; ++c) {
        // The fits read the full curve; only the copy put in the report is reduced to curvePoints,
        // so the number of points shown has no bearing on the fitted figures.
        const std::vector<double> curve = energyDecayCurve(*channels[c]);
        json << "    {\"channel\": \"" << names[c] << "\"";
        for (const hosts::DecayRange& range : hosts::decayRanges)
            json << ", \"" << range.name << "\": " << fitJson(fitDecay(curve, sampleRate, range.fromDb, range.toDb));
        json << ", \"decay_curve_db\": [";
        const std::vector<float> shown = hosts::curveAtPoints(curve, curvePoints);
        for (std::size_t i = 0; i < shown.size(); ++i)
            json << (i ? ", " : "") << jsonNumber(shown[i]);
        json << "]}" << (c == 0 ? ",\n" : "\n");
    }
    json << "  ]\n}\n";
    OutputTarget data(files[1], force, inputs);
    data.write(json.str());

    // The plot is drawn from this run's two files while they are still
    // unfinished, under their temporary names.
    std::string why, picture;
    const std::string python = findPlottingPython(&why);
    if (!python.empty()) {
        std::string errors;
        // The script sends the picture to standard output, so it needs no file name for it, and
        // the picture goes through an OutputTarget like the other files.
        const Ended ended = run({python, plotScript, wav.pending(), data.pending()}, &picture, &errors);
        if (ended.status != 0 || picture.empty()) {
            why = "drawing it failed: " + whyItFailed(ended, errors);
            // Part of a picture from a script that failed is dropped; from here on an empty string
            // means there is no picture.
            picture.clear();
        }
    }
    std::unique_ptr<OutputTarget> png;
    if (!picture.empty()) {
        png = std::make_unique<OutputTarget>(files[2], force, inputs);
        png->write(picture);
    }
    // All of the report or none of it: a signal waits for the names.
    SignalsHeld held;
    std::vector<OutputTarget*> together = {&wav, &data};
    if (png != nullptr)
        together.push_back(png.get());
    if (output != nullptr)
        together.insert(together.begin(), output);
    // A name that cannot be taken throws from here, so an earlier ir.png is removed only once this
    // run's files are in place.
    finishTogether(together);
    if (png != nullptr)
        return "wrote ir.wav, ir.json and ir.png to " + quoted(dir);
    // A picture of an earlier run would lie beside this run's numbers. A
    // link goes, and the file it leads to, which may be anyone's, stays.
    std::string removed;
    struct stat status;
    // lstat looks at the name itself, so a link is seen as a link even when its target is missing,
    // and unlink then takes only the link.
    if (lstat(files[2].c_str(), &status) == 0) {
        const bool link = S_ISLNK(status.st_mode);
        if (!link && !S_ISREG(status.st_mode))
            removed = ", and left " + quoted(files[2]) + ", which is not a file and not this run's";
        else if (unlink(files[2].c_str()) != 0)
            removed = ", and could not remove the earlier ir.png (" + systemReason() + "), which is not this run's";
        else
            removed = link ? ", and removed the earlier ir.png, a link (the file it led to is kept)"
                           : ", and removed the earlier ir.png";
    }
    return "wrote ir.wav and ir.json to " + quoted(dir) + removed + "; no ir.png: " + why;
}

std::string summarize(const hosts::RenderSummary& summary, const hosts::RenderSettings& settings,
                      double wallSeconds, int format)
{
    const double sampleRate = settings.sampleRate;
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(2);
    const double seconds = static_cast<double>(summary.outputFrames) / sampleRate;
    out << "frames in " << summary.inputFrames << ", out " << summary.outputFrames << " (" << seconds << " s)\n";
    // A wall time of 0 gives 0.00x instead of a division by zero; 10 s rendered in 0.5 s reads
    // 20.00x real time.
    out << "wall time " << wallSeconds << " s, "
        << (wallSeconds > 0.0 ? seconds / wallSeconds : 0.0) << "x real time\n";

    const char* names[] = {"left", "right"};
    for (int c = 0; c < 2; ++c) {
        // Silence is told apart first, as its level has no finite decibel value. Other levels are
        // floored at 1e-12, which is -240 dBFS; a peak of 0.5 reads -6.02 dBFS.
        if (summary.channels[c].peak == 0.0)
            out << names[c] << ": silent (every sample 0)\n";
        else
            out << names[c] << ": peak " << 20.0 * std::log10(std::max(summary.channels[c].peak, 1e-12))
                << " dBFS, RMS " << 20.0 * std::log10(std::max(summary.rms(c), 1e-12)) << " dBFS\n";
    }
    const std::uint64_t clipped[2] = {summary.channels[0].beyondFullScale, summary.channels[1].beyondFullScale};
    // Said only for a format that clips, and only when a sample was beyond full scale; the counts
    // come from the render, not from the written file.
    if (clipsBeyondFullScale(format) && clipped[0] + clipped[1] > 0)
        out << "clipped: " << clipped[0] << " left and " << clipped[1]
            << " right samples lay beyond full scale and were clipped in the "
            << sampleFormatName(format) << " file; --bits 32f keeps them as computed\n";
    const std::uint64_t nonFinite[2] = {summary.channels[0].nonFinite, summary.channels[1].nonFinite};
    if (clipsBeyondFullScale(format) && nonFinite[0] + nonFinite[1] > 0)
        out << "non-finite: " << nonFinite[0] << " left and " << nonFinite[1]
            << " right samples were not numbers or infinite and were written as full scale in the "
            << sampleFormatName(format) << " file; --bits 32f keeps them as computed\n";
    // Printed for any format and also when the count is 0, unlike the warning above.
    out << "non-finite output samples: " << nonFinite[0] + nonFinite[1] << "\n";

    const std::string gated = hosts::gatedReleaseNote("--block", static_cast<std::int32_t>(settings.pins[PIN_MODE]), settings.blockSize,
                                                       settings.callSize, sampleRate);
    if (!gated.empty())
        out << gated << "\n";

    out << "module life:";
    if (summary.life.empty())
        out << " running throughout";
    out << "\n";
    for (const hosts::LifeEvent& event : summary.life)
        out << "  at frame " << event.frame << " (" << static_cast<double>(event.frame) / sampleRate
            << " s): " << hosts::describe(event.what, event.processFunction) << "\n";
    return out.str();
}

} // namespace vesk::audition
