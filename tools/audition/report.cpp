#include "report.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "audio_file.h"
#include "module_hosts/decay.h"
#include "module/control_range.h"
#include "reverb/tuning.h"
#include "options.h"
#include "output_file.h"

extern char** environ;

namespace vesk::audition {

using hosts::DecayFit;
using hosts::energyDecayCurve;
using hosts::fitDecay;

namespace {

constexpr double meanCombLength = tuning::meanCombLength();

// Runs a command with its error output discarded; its standard output goes
// to `output` when given, else is discarded too. The exit status, or -1.
int run(const std::vector<std::string>& command, std::string* output = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2] = {-1, -1};
    if (output != nullptr && pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != nullptr)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child;
    const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output != nullptr) {
        close(pipeEnds[1]);
        char chunk[65536];
        ssize_t got;
        while (failed == 0 && ((got = read(pipeEnds[0], chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)))
            if (got > 0)
                output->append(chunk, static_cast<std::size_t>(got));
        close(pipeEnds[0]);
    }
    if (failed != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first python3 that can import numpy and matplotlib: the one named by
// VESK_PYTHON, the one on PATH, or the system's own (which is where Debian's
// python3-numpy and python3-matplotlib install).
std::string findPlottingPython()
{
    std::vector<std::string> candidates;
    if (const char* chosen = std::getenv("VESK_PYTHON"))
        candidates.push_back(chosen);
    candidates.push_back("python3");
    candidates.push_back("/usr/bin/python3");
    for (const std::string& python : candidates)
        if (run({python, "-c", "import numpy, matplotlib"}) == 0)
            return python;
    return {};
}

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

std::vector<std::string> impulseReportFiles(const std::string& dir)
{
    return {dir + "/ir.wav", dir + "/ir.json", dir + "/ir.png"};
}

double roomSizeFor(double sizeVolts)
{
    return vesk::roomSizeFor(static_cast<float>(sizeVolts) / VESK_VOLTS_PER_UNIT);
}

double theoreticalDecaySeconds(double sizeVolts, double sampleRate)
{
    return hosts::combDecaySeconds(meanCombLength, sampleRate, roomSizeFor(sizeVolts));
}

std::string writeImpulseReport(const std::string& dir, const Render& impulse, double sampleRate,
                               const hosts::RenderSettings& settings, const std::string& plotScript)
{
    const std::vector<std::string> files = impulseReportFiles(dir);
    const std::string& wavPath = files[0];
    const std::string& jsonPath = files[1];
    writeOutput(wavPath, encodeAudio(impulse.output, sampleRate, floatWavFormat()));

    const double roomSize = roomSizeFor(settings.size);
    const double theoretical = theoreticalDecaySeconds(settings.size, sampleRate);
    std::ostringstream json;
    json << "{\n  \"sample_rate\": " << jsonNumber(sampleRate) << ",\n"
         << "  \"settings_volts\": {\"size\": " << jsonNumber(settings.size)
         << ", \"width\": " << jsonNumber(settings.width) << ", \"damp\": "
         << jsonNumber(settings.damp) << ", \"mix\": " << jsonNumber(settings.mix) << "},\n"
         << "  \"room_size\": " << jsonNumber(roomSize) << ",\n"
         << "  \"mean_comb_samples\": " << jsonNumber(meanCombLength) << ",\n"
         << "  \"theoretical_decay_seconds\": " << jsonNumber(theoretical) << ",\n"
         << "  \"channels\": [\n";
    const std::vector<float>* channels[] = {&impulse.output.left, &impulse.output.right};
    const char* names[] = {"left", "right"};
    for (int c = 0; c < 2; ++c) {
        const std::vector<double> curve = energyDecayCurve(*channels[c]);
        json << "    {\"channel\": \"" << names[c] << "\", \"T20\": "
             << fitJson(fitDecay(curve, sampleRate, -5.0, -25.0)) << ", \"T30\": "
             << fitJson(fitDecay(curve, sampleRate, -5.0, -35.0)) << "}" << (c == 0 ? ",\n" : "\n");
    }
    json << "  ]\n}\n";
    writeOutput(jsonPath, json.str());

    const std::string python = findPlottingPython();
    if (python.empty())
        return "wrote ir.wav and ir.json to " + dir +
               "; no ir.png: no python3 with numpy and matplotlib (Debian: python3-numpy, "
               "python3-matplotlib)";
    // The plot arrives whole on the script's output, and is written as
    // carefully as the rest.
    std::string picture;
    if (run({python, plotScript, wavPath, jsonPath}, &picture) != 0 || picture.empty())
        return "wrote ir.wav and ir.json to " + dir + "; drawing ir.png failed";
    writeOutput(files[2], picture);
    return "wrote ir.wav, ir.json and ir.png to " + dir;
}

std::string summarize(const Render& render, const hosts::RenderSettings& settings, double wallSeconds,
                      int format)
{
    const double sampleRate = settings.sampleRate;
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(2);
    const hosts::RenderSummary& summary = render.summary;
    const double seconds = static_cast<double>(summary.outputFrames) / sampleRate;
    out << "frames in " << summary.inputFrames << ", out " << summary.outputFrames << " (" << seconds << " s)\n";
    out << "wall time " << wallSeconds << " s, "
        << (wallSeconds > 0.0 ? seconds / wallSeconds : 0.0) << "x real time\n";

    const char* names[] = {"left", "right"};
    for (int c = 0; c < 2; ++c)
        out << names[c] << ": peak " << 20.0 * std::log10(std::max(summary.channels[c].peak, 1e-12)) << " dBFS, RMS "
            << 20.0 * std::log10(std::max(summary.rms(c), 1e-12)) << " dBFS\n";
    const std::uint64_t clipped[2] = {summary.channels[0].beyondFullScale, summary.channels[1].beyondFullScale};
    if (clipsBeyondFullScale(format) && clipped[0] + clipped[1] > 0)
        out << "clipped: " << clipped[0] << " left and " << clipped[1]
            << " right samples lay beyond full scale and were clipped in the "
            << sampleFormatName(format) << " file; --bits 32f keeps them as computed\n";
    out << "non-finite output samples: " << summary.channels[0].nonFinite + summary.channels[1].nonFinite << "\n";

    if (settings.mode == gatedMode) {
        // The release steps once per call, by 1 / block size.
        const int call = settings.callSize > 0 ? settings.callSize : settings.blockSize;
        const double release = static_cast<double>(settings.blockSize) * call / sampleRate;
        if (release > 1.0)
            out << "Gated: the release lasts " << settings.blockSize << " calls: " << release
                << " s at this block size (--block 64 gives "
                << 64.0 * std::min(call, 64) / sampleRate << " s)\n";
    }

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
