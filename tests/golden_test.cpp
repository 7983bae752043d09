// One long, varied render reduced to a hash of every output bit and every
// block's activity sum. The expected value was recorded once; every target
// and every engine must reproduce it exactly.
#include <memory>

#include <gtest/gtest.h>

#include "engine_paths.h"
#include "golden_render.h"

namespace vesk {
namespace {

// The table's name for the engine Reverberator::process runs, for messages.
const char* activeEngineName()
{
    for (const Engine& engine : engines)
        if (engine.process == activeEngine())
            return engine.name;
    return "one outside the table";
}

class GoldenRender : public ::testing::TestWithParam<Engine> {};

TEST_P(GoldenRender, GivesTheRecordedBits)
{
    if (!GetParam().supported())
        GTEST_SKIP() << "this CPU cannot run " << GetParam().name;
    auto engine = std::make_unique<Reverberator>();
    EXPECT_EQ(test::goldenRenderHash(*engine, GetParam().process), test::goldenRenderExpected);
}

TEST(GoldenRender, TheModulesEngineGivesTheRecordedBits)
{
    auto engine = std::make_unique<Reverberator>();
    auto process = [](Reverberator& r, const float* a, const float* b, float* c, float* d,
                      std::int32_t n) { r.process(a, b, c, d, n); };
    EXPECT_EQ(test::goldenRenderHash(*engine, process), test::goldenRenderExpected)
        << "active engine: " << activeEngineName();
}

INSTANTIATE_TEST_SUITE_P(Engines, GoldenRender, ::testing::ValuesIn(test::allEngines()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vesk
