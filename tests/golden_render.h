/*
 * Renders a fixed, seeded signal through an engine and folds the result into one 64-bit hash. Each
 * block sets the parameters, calls update, fills the inputs and runs process, then adds the output
 * bits and the activity sum. The order of noise draws and of added words is part of the result, so
 * changing either changes the hash.
 */
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "float_bits.h"

namespace vesk::test {

constexpr std::uint64_t goldenRenderExpected = 0x62bf5dde7e22111eull;

class Fnv1a {
public:
    void add(std::uint32_t word)
    {
        for (int byte = 0; byte < 4; ++byte) {
            hash ^= (word >> (8 * byte)) & 0xFFu;
            hash *= 1099511628211ull;
        }
    }
    std::uint64_t value() const { return hash; }

private:
    std::uint64_t hash = 14695981039346656037ull;
};

// 2^17 samples of seeded noise in blocks of varied sizes, with parameter
// changes, a freeze, a mute and a NaN sample along the way, rendered by
// `process` (one of the engines).
template <typename Engine, typename Process>
std::uint64_t goldenRenderHash(Engine& engine, Process process)
{
    constexpr std::int32_t total = 1 << 17;
    const std::int32_t sizes[] = {1, 7, 64, 255, 1024, 3000, 2, 513, 4096, 37};
    NoiseSource noise(2026);
    Fnv1a hash;
    std::vector<float> inL(4096), inR(4096), outL(4096), outR(4096);
    std::int32_t done = 0;
    for (int block = 0; done < total; ++block) {
        // One round of the ten sizes is 8999 samples, so 131072 samples take 149 blocks, the last
        // cut from 4096 to 220. No size may exceed the 4096 samples of the vectors.
        std::int32_t n = sizes[block % 10];
        if (n > total - done)
            n = total - done;

        engine.roomSize = 0.7028f + 0.27f * static_cast<float>(block % 5) / 4.0f;
        engine.damp = 0.004f + 0.396f * static_cast<float>(block % 3) / 2.0f;
        engine.width = 0.01f + 0.97f * static_cast<float>(block % 4) / 3.0f;
        engine.wet = 3.0f * static_cast<float>(block % 7) / 6.0f;
        // Falls as wet rises: block 3 has wet 1.5 and dry 1, block 6 has wet 3 and dry about 0.
        engine.dry = 2.0f - engine.wet * (2.0f / 3.0f);
        engine.mode = (block >= 40 && block < 52) ? 0.5f : 0.0f;
        engine.update();
        if (block == 60)
            engine.mute();

        for (std::int32_t i = 0; i < n; ++i) {
            inL[i] = noise.next() * 0.5f;
            inR[i] = (block % 9 == 4) ? inL[i] : noise.next() * 0.5f;
        }
        if (block == 25)
            inL[0] = std::numeric_limits<float>::quiet_NaN();

        process(engine, inL.data(), inR.data(), outL.data(), outR.data(), n);
        for (std::int32_t i = 0; i < n; ++i) {
            hash.add(bitsOf(outL[i]));
            hash.add(bitsOf(outR[i]));
        }
        hash.add(bitsOf(engine.activitySum));
        done += n;
    }
    return hash.value();
}

} // namespace vesk::test
