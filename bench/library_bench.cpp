// Times module libraries as a host runs them: each loaded through its two
// exports, one instance opened with the block size, then called block after
// block over the same seconds of stereo noise. Give the reference-engine
// library first: every other library's cost is printed as its speed-up over
// that one, measured in the same run. Built for every target, so the 32-bit
// Windows build is timed as it ships, under wine.
//
// The libraries take turns, round after round, so that a slow moment of the
// machine does not fall on one library only. Each library's figure is the
// median over the rounds of its speed-up over the first library in the same
// round, with the smallest and largest beside it; --each also prints every
// render's time, for scripts that pair other libraries round by round.
//
// A NAME that is an engine this CPU cannot run (or ends in ":ENGINE") is
// left out, and said so: the copy with that engine forced would stop at its
// first instruction.
//
// Usage: library_bench [--blocks N,N...] [--rounds N] [--seconds N] [--each]
//                      NAME=LIBRARY [NAME=LIBRARY ...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "module/pin_set.h"
#include "module_hosts/comma_list.h"
#include "reverb/engines.h"
#include "tools/hostkit/hostkit.h"

namespace {

constexpr int sampleRate = 44100;

struct Options {
    std::vector<int> blocks{16, 64, 256, 1024};
    int rounds = 5;
    int seconds = 10;
    bool each = false;
};

struct Subject {
    std::string name;
    std::unique_ptr<vesk::hostkit::Library> library;
    std::vector<std::vector<double>> ns; // per block size, per round: ns per stereo sample
};

std::vector<float> noise(std::size_t n, std::uint32_t seed)
{
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * 0.5f;
    }
    return v;
}

// One render of the whole signal; answers nanoseconds per stereo sample.
double render(vesk::hostkit::Library& library, int block, const std::vector<float>& left,
              const std::vector<float>& right)
{
    vesk::hostkit::Instance instance(library.makeModule);
    instance.setSampleRate(static_cast<float>(sampleRate));
    instance.setBlockSize(block);
    instance.describePins(static_cast<std::size_t>(block), vesk::PIN_SET_SIZE);
    instance.open();
    for (int pin : {vesk::PIN_LEFT_IN, vesk::PIN_RIGHT_IN})
        instance.sendPinStatus(pin, PIN_STREAMING);
    instance.fill(vesk::PIN_SIZE, 0.8f); // a long tail: the engine never idles
    instance.process(0, 0);
    const std::size_t total = left.size() / static_cast<std::size_t>(block) * static_cast<std::size_t>(block);
    float* inL = instance.buffer(vesk::PIN_LEFT_IN).data();
    float* inR = instance.buffer(vesk::PIN_RIGHT_IN).data();
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < total; at += static_cast<std::size_t>(block)) {
        std::copy_n(left.begin() + static_cast<std::ptrdiff_t>(at), block, inL);
        std::copy_n(right.begin() + static_cast<std::ptrdiff_t>(at), block, inR);
        instance.processRaw(0, block);
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    instance.close();
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(total);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Whether this CPU runs the engine that NAME, or its part after the last
// ':', names; anything else (auto, a shipped library) it runs.
bool runnable(const std::string& name)
{
    const std::size_t colon = name.rfind(':');
    const std::string engineName = colon == std::string::npos ? name : name.substr(colon + 1);
    for (const vesk::Engine& engine : vesk::engines)
        if (engineName == engine.name)
            return engine.supported();
    return true;
}

bool positiveNumber(const char* text, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed <= 0 || parsed > 1 << 20)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool parseBlocks(const char* text, std::vector<int>& blocks)
{
    blocks.clear();
    for (const std::string& item : vesk::hosts::commaItems(text)) {
        int block = 0;
        if (!positiveNumber(item.c_str(), block))
            return false;
        blocks.push_back(block);
    }
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: library_bench [--blocks N,N...] [--rounds N] [--seconds N] [--each] "
                         "NAME=LIBRARY [NAME=LIBRARY ...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::vector<Subject> subjects;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--each") {
            options.each = true;
            continue;
        }
        if (arg == "--blocks" || arg == "--rounds" || arg == "--seconds") {
            const bool ok = hasValue && (arg == "--blocks"   ? parseBlocks(argv[i + 1], options.blocks)
                                         : arg == "--rounds" ? positiveNumber(argv[i + 1], options.rounds)
                                                             : positiveNumber(argv[i + 1], options.seconds));
            if (!ok)
                return usage();
            ++i;
            continue;
        }
        const std::size_t equals = arg.find('=');
        if (equals == std::string::npos)
            return usage();
        const std::string name = arg.substr(0, equals);
        if (!runnable(name)) {
            std::printf("skipped %s: this CPU cannot run that engine\n", name.c_str());
            continue;
        }
        std::string error;
        Subject subject{name, vesk::hostkit::Library::open(arg.substr(equals + 1), &error), {}};
        if (!subject.library) {
            std::fprintf(stderr, "library_bench: %s\n", error.c_str());
            return 1;
        }
        subject.ns.resize(options.blocks.size());
        subjects.push_back(std::move(subject));
    }
    if (subjects.empty())
        return usage();

    const std::size_t samples = static_cast<std::size_t>(sampleRate) * static_cast<std::size_t>(options.seconds);
    const std::vector<float> left = noise(samples, 1), right = noise(samples, 2);
    // A first round, not kept, brings every library's code and the processor's clock up to speed.
    for (Subject& subject : subjects)
        for (int block : options.blocks)
            render(*subject.library, block, left, right);
    for (int round = 0; round < options.rounds; ++round)
        for (std::size_t b = 0; b < options.blocks.size(); ++b)
            for (Subject& subject : subjects)
                subject.ns[b].push_back(render(*subject.library, options.blocks[b], left, right));

    if (options.each)
        for (const Subject& subject : subjects)
            for (std::size_t b = 0; b < options.blocks.size(); ++b)
                for (int round = 0; round < options.rounds; ++round)
                    std::printf("each %s %d %d %.4f\n", subject.name.c_str(), options.blocks[b], round,
                                subject.ns[b][static_cast<std::size_t>(round)]);
    std::printf("ns per stereo sample through the exports (median of %d rounds), and speed-up over %s "
                "in the same round (median, smallest-largest):\n",
                options.rounds, subjects.front().name.c_str());
    for (std::size_t b = 0; b < options.blocks.size(); ++b) {
        std::printf("  block %4d:", options.blocks[b]);
        for (const Subject& subject : subjects) {
            std::vector<double> ratios;
            for (int round = 0; round < options.rounds; ++round)
                ratios.push_back(subjects.front().ns[b][static_cast<std::size_t>(round)] /
                                 subject.ns[b][static_cast<std::size_t>(round)]);
            std::printf("  %s %6.2f (%.2fx %.2f-%.2f)", subject.name.c_str(), median(subject.ns[b]), median(ratios),
                        *std::min_element(ratios.begin(), ratios.end()),
                        *std::max_element(ratios.begin(), ratios.end()));
        }
        std::printf("\n");
    }
    return 0;
}
