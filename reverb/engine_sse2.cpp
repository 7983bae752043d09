// The vector engine on 4-lane SSE2 vectors: every 32-bit build can run it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <limits>

#include "engines.h"
#include "reverberator.h"

namespace vesk {
namespace {

struct S {
    using V = __m128;
    static constexpr int width = 4;

    static V load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V v) { _mm_storeu_ps(p, v); }
    static V set1(float f) { return _mm_set1_ps(f); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }

    using Mask = __m128i;
    static __m128i exponent(V v) { return _mm_and_si128(_mm_castps_si128(v), _mm_set1_epi32(0x7F800000)); }
    // Zero, minus zero and subnormals become +0; everything else passes.
    static V flush(V v)
    {
        const __m128i zeroExponent = _mm_cmpeq_epi32(exponent(v), _mm_setzero_si128());
        return _mm_castsi128_ps(_mm_andnot_si128(zeroExponent, _mm_castps_si128(v)));
    }
    static V finiteOrZero(V v)
    {
        const __m128i nonFinite = _mm_cmpeq_epi32(exponent(v), _mm_set1_epi32(0x7F800000));
        return _mm_castsi128_ps(_mm_andnot_si128(nonFinite, _mm_castps_si128(v)));
    }
    // Lanes the flush would change: subnormals and minus zero.
    static Mask needsFlush(V v)
    {
        const __m128i zeroExponent = _mm_cmpeq_epi32(exponent(v), _mm_setzero_si128());
        const __m128i zero = _mm_cmpeq_epi32(_mm_castps_si128(v), _mm_setzero_si128());
        return _mm_andnot_si128(zero, zeroExponent);
    }
    // The smallest magnitude seen in each lane: below the smallest normal
    // exactly where a zero exponent field was seen (zero, minus zero,
    // subnormals). A NaN store leaves it as it was.
    using ExponentWatch = V;
    static ExponentWatch watchNothing() { return _mm_set1_ps(std::numeric_limits<float>::max()); }
    static ExponentWatch watchZeroExponent(ExponentWatch seen, V v)
    {
        return _mm_min_ps(_mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))), seen);
    }
    static bool sawZeroExponent(ExponentWatch seen)
    {
        return _mm_movemask_ps(_mm_cmplt_ps(seen, _mm_set1_ps(std::numeric_limits<float>::min()))) != 0;
    }

    static Mask noMask() { return _mm_setzero_si128(); }
    static Mask orMask(Mask a, Mask b) { return _mm_or_si128(a, b); }
    static bool anyMask(Mask m) { return _mm_movemask_epi8(m) != 0; }

    // Four vectors along time become four along the combs, in place.
    static void transpose(V* r) { _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]); }
};

#include "vector_engine.h"

} // namespace

void processSse2(Reverberator& engine, const float* inputL, const float* inputR, float* outputL,
                 float* outputR, std::int32_t count)
{
    processVector(engine, inputL, inputR, outputL, outputR, count);
}

} // namespace vesk
