// Times module libraries as a host runs them: each loaded through its two
// exports, one instance opened with the block size, then called block after
// block over the same ten seconds of stereo noise. Give the reference-engine
// library first: every other library's cost is printed as its speed-up over
// that one, measured in the same run. Built for every target, so the 32-bit
// Windows build is timed as it ships, under wine.
//
// A NAME that is an engine this CPU cannot run is left out, and said so: the
// copy with that engine forced would stop at its first instruction.
//
// Usage: library_bench NAME=LIBRARY [NAME=LIBRARY ...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "module/pin_set.h"
#include "reverb/engines.h"
#include "tools/hostkit/hostkit.h"

namespace {

constexpr int sampleRate = 44100;
constexpr int seconds = 10;
constexpr int repetitions = 5;
const int blockSizes[] = {16, 64, 256, 1024};

struct Subject {
    std::string name;
    std::unique_ptr<vesk::hostkit::Library> library;
    double best[4] = {1e300, 1e300, 1e300, 1e300}; // ns per stereo sample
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

} // namespace

int main(int argc, char** argv)
{
    std::vector<Subject> subjects;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t equals = arg.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "usage: library_bench NAME=LIBRARY [NAME=LIBRARY ...]\n");
            return 2;
        }
        bool runnable = true;
        for (const vesk::Engine& engine : vesk::engines)
            if (arg.compare(0, equals, engine.name) == 0 && equals == std::strlen(engine.name))
                runnable = engine.supported();
        if (!runnable) {
            std::printf("skipped %s: this CPU cannot run that engine\n", arg.substr(0, equals).c_str());
            continue;
        }
        std::string error;
        Subject subject{arg.substr(0, equals), vesk::hostkit::Library::open(arg.substr(equals + 1), &error)};
        if (!subject.library) {
            std::fprintf(stderr, "library_bench: %s\n", error.c_str());
            return 1;
        }
        subjects.push_back(std::move(subject));
    }
    if (subjects.empty()) {
        std::fprintf(stderr, "usage: library_bench NAME=LIBRARY [NAME=LIBRARY ...]\n");
        return 2;
    }

    const std::vector<float> left = noise(sampleRate * seconds, 1), right = noise(sampleRate * seconds, 2);
    // Interleaved, so that a slow moment of the machine does not fall on one library only.
    for (int repetition = 0; repetition < repetitions; ++repetition)
        for (int b = 0; b < 4; ++b)
            for (Subject& subject : subjects)
                subject.best[b] = std::min(subject.best[b], render(*subject.library, blockSizes[b], left, right));

    std::printf("ns per stereo sample through the exports (best of %d), and speed-up over %s:\n",
                repetitions, subjects.front().name.c_str());
    for (int b = 0; b < 4; ++b) {
        std::printf("  block %4d:", blockSizes[b]);
        for (const Subject& subject : subjects)
            std::printf("  %s %6.2f (%.2fx)", subject.name.c_str(), subject.best[b],
                        subjects.front().best[b] / subject.best[b]);
        std::printf("\n");
    }
    return 0;
}
