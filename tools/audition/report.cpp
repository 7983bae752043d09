#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "audio_file.h"
#include "decay.h"

extern char** environ;

namespace vesk::audition {

namespace {

// The eight left combs add up to 11024 samples, the eight right ones (23
// samples longer each) to 11208: 1389.5 on average.
constexpr double meanCombLength = (11024.0 + 11208.0) / 16.0;

int run(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child;
    const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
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

double roomSizeFor(double sizeVolts)
{
    const double size = std::clamp(static_cast<double>(static_cast<float>(sizeVolts / 10.0)), 0.01, 0.98);
    return size * 0.28 + 0.7;
}

double theoreticalDecaySeconds(double sizeVolts, double sampleRate)
{
    return combDecaySeconds(meanCombLength, sampleRate, roomSizeFor(sizeVolts));
}

std::string writeImpulseReport(const std::string& dir, const Render& impulse, double sampleRate,
                               const SessionSettings& settings, const std::string& plotScript)
{
    const std::string wavPath = dir + "/ir.wav";
    writeAudioFile(wavPath, impulse.output, sampleRate, floatWavFormat());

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
    std::ofstream(dir + "/ir.json") << json.str();

    const std::string python = findPlottingPython();
    if (python.empty())
        return "wrote ir.wav and ir.json to " + dir +
               "; no ir.png: no python3 with numpy and matplotlib (Debian: python3-numpy, "
               "python3-matplotlib)";
    if (run({python, plotScript, dir}) != 0)
        return "wrote ir.wav and ir.json to " + dir + "; drawing ir.png failed";
    return "wrote ir.wav, ir.json and ir.png to " + dir;
}

std::string summarize(const Render& render, double sampleRate, double wallSeconds)
{
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(2);
    const double seconds = static_cast<double>(render.output.frames()) / sampleRate;
    out << "frames in " << render.inputFrames << ", out " << render.output.frames() << " ("
        << seconds << " s)\n";
    out << "wall time " << wallSeconds << " s, "
        << (wallSeconds > 0.0 ? seconds / wallSeconds : 0.0) << "x real time\n";

    std::size_t nonFinite = 0;
    const std::vector<float>* channels[] = {&render.output.left, &render.output.right};
    const char* names[] = {"left", "right"};
    for (int c = 0; c < 2; ++c) {
        double peak = 0.0, energy = 0.0;
        for (float sample : *channels[c]) {
            if (!std::isfinite(sample)) {
                ++nonFinite;
                continue;
            }
            peak = std::max(peak, static_cast<double>(std::fabs(sample)));
            energy += static_cast<double>(sample) * sample;
        }
        const double rms = channels[c]->empty() ? 0.0 : std::sqrt(energy / channels[c]->size());
        out << names[c] << ": peak " << 20.0 * std::log10(std::max(peak, 1e-12)) << " dBFS, RMS "
            << 20.0 * std::log10(std::max(rms, 1e-12)) << " dBFS\n";
    }
    out << "non-finite output samples: " << nonFinite << "\n";
    out << "module life:";
    if (render.life.empty())
        out << " running throughout";
    out << "\n";
    for (const LifeEvent& event : render.life)
        out << "  at frame " << event.frame << " (" << static_cast<double>(event.frame) / sampleRate
            << " s): " << event.what << "\n";
    return out.str();
}

} // namespace vesk::audition
