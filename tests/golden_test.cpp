// One long, varied render reduced to a hash of every output bit and every
// block's activity sum. The expected value was recorded once; every target
// must reproduce it exactly.
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "float_bits.h"
#include "golden_render.h"
#include "reverb/reverberator.h"

namespace vesk {
namespace {

TEST(GoldenRender, EveryTargetGivesTheRecordedBits)
{
    auto engine = std::make_unique<Reverberator>();
    EXPECT_EQ(test::goldenRenderHash(*engine), test::goldenRenderExpected);
}

} // namespace
} // namespace vesk
