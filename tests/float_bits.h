/*
 * Moves floats to and from their 32-bit patterns, so that NaN payloads and signed zeros can be
 * compared exactly, and supplies seeded noise that repeats from the same seed.
 */
#pragma once

#include <cstdint>
#include <cstring>

namespace vesk::test {

inline std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float floatFromBits(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Deterministic on every target, unlike the standard distributions.
class NoiseSource {
public:
    // The added 1 turns seed 0 into state 1; from state 0 the xorshift steps in nextBits would
    // give 0 forever.
    explicit NoiseSource(std::uint64_t seed) : state(seed * 2685821657736338717ull + 1) {}
    std::uint32_t nextBits()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<std::uint32_t>((state * 2685821657736338717ull) >> 32);
    }
    // Uniform in [-1, 1).
    float next() { return static_cast<float>(static_cast<std::int32_t>(nextBits())) / 2147483648.0f; }
    std::int32_t below(std::int32_t limit) { return static_cast<std::int32_t>(nextBits() % static_cast<std::uint32_t>(limit)); }

private:
    std::uint64_t state;
};

} // namespace vesk::test
