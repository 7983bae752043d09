// Hosts that export patches as plug-ins, and LV2 hosts, run many instances
// on several threads at once. Instances share nothing but what the library
// writes once, so each must give exactly what it gives when it runs alone.
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "float_bits.h"
#include "reverb_host.h"

namespace vesk::test {
namespace {

constexpr int instanceCount = 64;
constexpr int threadCount = 8;
constexpr int callCount = 300;

// One instance's own material: its settings, controls and input, all drawn
// from its number, so that a render of it is the same whenever it runs.
class Subject {
public:
    explicit Subject(int number) : number(number), noise(1000 + static_cast<std::uint64_t>(number))
    {
        HostSettings settings;
        settings.blockSize = 16 << (number % 5); // 16 to 256
        settings.bufferLength = static_cast<std::size_t>(settings.blockSize);
        settings.sampleRate = number % 2 ? 48000.0f : 2000.0f; // the slow rate winds down quickly
        host = std::make_unique<ReverbHost>(loadedLibrary().makeModule, settings);
        host->log.reserve(1 << 16);
        host->setList(MODE, static_cast<std::int16_t>(number % 3));
        host->setList(USE_SLEEP_MODE, static_cast<std::int16_t>(number / 3 % 2));
        host->fill(SIZE, 0.1f + 0.01f * static_cast<float>(number));
        host->fill(DAMP, 0.9f - 0.01f * static_cast<float>(number));
        host->fill(WIDTH, 0.3f);
        host->fill(MIX, number % 7 == 0 ? -0.5f : 0.1f);
        if (number % 4 == 1)
            host->connected[RIGHT_IN] = false;
        host->sendPinStatus(LEFT_IN, PIN_STREAMING);
        host->sendPinStatus(RIGHT_IN, number % 4 == 1 ? PIN_STATIC : PIN_STREAMING);
        output.reserve(static_cast<std::size_t>(2 * callCount * settings.blockSize));
    }

    // One process call: fresh input (silent for a stretch, so that quiet
    // instances wind down and wake), a gate that changes now and then.
    void call(int index)
    {
        const std::int32_t block = static_cast<std::int32_t>(host->buffer(LEFT_IN).size());
        const std::int32_t n = index % 3 == 0 ? block : 1 + noise.below(block);
        const bool quiet = index % 100 >= 40 && index % 100 < 90;
        for (std::int32_t i = 0; i < n; ++i) {
            host->buffer(LEFT_IN)[i] = quiet ? 0.0f : 0.5f * noise.next();
            host->buffer(RIGHT_IN)[i] = quiet ? 0.0f : 0.5f * noise.next();
        }
        host->fill(GATE, index % 50 < 20 ? 1.0f : 0.0f);
        host->process(0, n);
        output.insert(output.end(), host->out(LEFT_OUT), host->out(LEFT_OUT) + n);
        output.insert(output.end(), host->out(RIGHT_OUT), host->out(RIGHT_OUT) + n);
    }

    const int number;
    NoiseSource noise;
    std::unique_ptr<ReverbHost> host;
    std::vector<float> output;
};

TEST(ManyThreads, EveryInstanceGivesWhatItGivesAlone)
{
    std::vector<std::vector<float>> alone;
    for (int number = 0; number < instanceCount; ++number) {
        Subject subject(number);
        for (int index = 0; index < callCount; ++index)
            subject.call(index);
        alone.push_back(std::move(subject.output));
    }

    std::vector<std::unique_ptr<Subject>> subjects;
    for (int number = 0; number < instanceCount; ++number)
        subjects.push_back(std::make_unique<Subject>(number));
    // Each thread runs its share of the instances in turn, call by call, while
    // the other threads run theirs.
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&subjects, t] {
            for (int index = 0; index < callCount; ++index)
                for (int number = t; number < instanceCount; number += threadCount)
                    subjects[static_cast<std::size_t>(number)]->call(index);
        });
    for (std::thread& thread : threads)
        thread.join();

    for (int number = 0; number < instanceCount; ++number) {
        const std::vector<float>& together = subjects[static_cast<std::size_t>(number)]->output;
        ASSERT_EQ(together.size(), alone[static_cast<std::size_t>(number)].size()) << "instance " << number;
        EXPECT_EQ(std::memcmp(together.data(), alone[static_cast<std::size_t>(number)].data(),
                              sizeof(float) * together.size()),
                  0)
            << "instance " << number;
    }
}

} // namespace
} // namespace vesk::test
