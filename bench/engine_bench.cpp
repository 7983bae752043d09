// Cost per stereo sample of each engine, of the module's whole block routine,
// and of a call in idle watching. Compare paths by the ratios the script
// bench/ratios.py prints from one run: absolute times depend on the machine.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/exports.h"
#include "module/reverb_module.h"
#include "reverb/engines.h"
#include "reverb/reverberator.h"
#include "tools/hostkit/hostkit.h"

namespace {

using vesk::Reverberator;

std::vector<float> noise(std::size_t n, std::uint32_t seed)
{
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return v;
}

void runEngine(benchmark::State& state, vesk::EngineFunction process)
{
    const auto block = static_cast<std::int32_t>(state.range(0));
    auto engine = std::make_unique<Reverberator>();
    engine->roomSize = 0.9f;
    engine->wet = 1.5f;
    engine->dry = 1.0f;
    engine->width = 0.5f;
    engine->update();
    const std::vector<float> inL = noise(block, 1), inR = noise(block, 2);
    std::vector<float> outL(block), outR(block);
    for (auto _ : state) {
        process(*engine, inL.data(), inR.data(), outL.data(), outR.data(), block);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block);
}

// BM_Engine_NAME for every engine this CPU runs.
void registerEngines()
{
    for (const vesk::Engine& engine : vesk::engines)
        if (engine.supported())
            benchmark::RegisterBenchmark((std::string("BM_Engine_") + engine.name).c_str(), runEngine,
                                         engine.process)
                ->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
}

// The floor of any engine that keeps the rounding order: three dependent
// single-precision additions per sample.
void BM_ActivitySumChain(benchmark::State& state)
{
    const auto block = static_cast<std::int32_t>(state.range(0));
    const std::vector<float> x = noise(block, 3), l = noise(block, 4), r = noise(block, 5);
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::int32_t i = 0; i < block; ++i) {
            sum = sum + x[i];
            sum = sum + l[i];
            sum = sum + r[i];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(BM_ActivitySumChain)->Arg(1024);

// The module through its process entry: mapping, updates and mode step included.
struct ModuleRig {
    explicit ModuleRig(std::int32_t block, std::int16_t sleep = 1) : host(makeModule)
    {
        host.setBlockSize(block);
        host.describePins(static_cast<std::size_t>(block), vesk::PIN_SET_SIZE);
        host.fill(vesk::PIN_SIZE, 0.5f);
        host.fill(vesk::PIN_WIDTH, 0.5f);
        host.fill(vesk::PIN_DAMP, 0.5f);
        host.setList(vesk::PIN_USE_SLEEP_MODE, sleep);
        host.open();
        const std::vector<float> in = noise(block, 6);
        std::memcpy(host.buffer(vesk::PIN_LEFT_IN).data(), in.data(), block * sizeof(float));
        std::memcpy(host.buffer(vesk::PIN_RIGHT_IN).data(), in.data(), block * sizeof(float));
        host.log.reserve(1 << 20);
    }
    vesk::hostkit::Instance host;
};

void BM_ModuleProcessBlock(benchmark::State& state)
{
    const auto block = static_cast<std::int32_t>(state.range(0));
    ModuleRig rig(block);
    rig.host.process(0, block); // stores the buffer addresses once
    for (auto _ : state) {
        // An input that changes every call keeps the instance running.
        rig.host.buffer(vesk::PIN_LEFT_IN)[block - 1] = -rig.host.buffer(vesk::PIN_LEFT_IN)[block - 1];
        rig.host.processRaw(0, block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(BM_ModuleProcessBlock)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);

// A quiet instance in idle watching: a scan of the left input.
void BM_ModuleIdleWatching(benchmark::State& state)
{
    const auto block = static_cast<std::int32_t>(state.range(0));
    ModuleRig rig(block, 0);
    rig.host.fill(vesk::PIN_LEFT_IN, 0.0f);
    rig.host.fill(vesk::PIN_RIGHT_IN, 0.0f);
    rig.host.setList(vesk::PIN_USE_SLEEP_MODE, 0);
    rig.host.sendPinStatus(vesk::PIN_SIZE, PIN_ONE_OFF); // quiet: winds down at once
    for (int call = 0; call < 4; ++call)
        rig.host.process(0, block);
    if (rig.host.processEntry() == vesk::ReverbModule::processBlockEntry) {
        state.SkipWithError("the instance did not reach idle watching");
        return;
    }
    for (auto _ : state) {
        rig.host.processRaw(0, block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(BM_ModuleIdleWatching)->Arg(1024);

// A fixed amount of work for instruction counting under callgrind: 100 calls
// of 1024 samples through one engine.
int countingRun(const std::string& name)
{
    for (const vesk::Engine& engine : vesk::engines) {
        if (name != engine.name || !engine.supported())
            continue;
        auto reverb = std::make_unique<Reverberator>();
        const std::vector<float> inL = noise(1024, 1), inR = noise(1024, 2);
        std::vector<float> outL(1024), outR(1024);
        for (int call = 0; call < 100; ++call)
            engine.process(*reverb, inL.data(), inR.data(), outL.data(), outR.data(), 1024);
        return outL[5] == 12345.0f ? 1 : 0;
    }
    std::fprintf(stderr, "engine_bench: no engine %s on this CPU\n", name.c_str());
    return 2;
}

// One line per engine: its name, and whether this CPU runs it.
int listEngines()
{
    for (const vesk::Engine& engine : vesk::engines)
        std::printf("%s %s\n", engine.name, engine.supported() ? "runs" : "unsupported");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--count-instructions")
        return countingRun(argv[2]);
    if (argc == 2 && std::string(argv[1]) == "--list-engines")
        return listEngines();
    registerEngines();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
