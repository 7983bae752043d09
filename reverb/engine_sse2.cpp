// The chunked engine on 4-lane SSE2 vectors: every 32-bit build can run it.
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#include "engines.h"
#include "reverberator.h"

namespace vesk {
namespace {

struct S {
    using V = __m128;
    using M = __m128i;
    static constexpr int width = 4;

    static V load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V v) { _mm_storeu_ps(p, v); }
    static V set1(float f) { return _mm_set1_ps(f); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }

    static M exponent(V v) { return _mm_and_si128(_mm_castps_si128(v), _mm_set1_epi32(0x7F800000)); }
    // Zero, minus zero and subnormals become +0; everything else passes.
    static V flush(V v)
    {
        const M zeroExponent = _mm_cmpeq_epi32(exponent(v), _mm_setzero_si128());
        return _mm_castsi128_ps(_mm_andnot_si128(zeroExponent, _mm_castps_si128(v)));
    }
    static V finiteOrZero(V v)
    {
        const M nonFinite = _mm_cmpeq_epi32(exponent(v), _mm_set1_epi32(0x7F800000));
        return _mm_castsi128_ps(_mm_andnot_si128(nonFinite, _mm_castps_si128(v)));
    }
    // Lanes the flush would change: subnormals and minus zero.
    static M needsFlush(V v)
    {
        const M zeroExponent = _mm_cmpeq_epi32(exponent(v), _mm_setzero_si128());
        const M zero = _mm_cmpeq_epi32(_mm_castps_si128(v), _mm_setzero_si128());
        return _mm_andnot_si128(zero, zeroExponent);
    }
    static M noMask() { return _mm_setzero_si128(); }
    static M orMask(M a, M b) { return _mm_or_si128(a, b); }
    static bool anyMask(M m) { return _mm_movemask_epi8(m) != 0; }

    // A 4 x 4 block from rows of `src` to rows of `dst`.
    static void transpose(const float* src, int srcStride, float* dst, int dstStride)
    {
        V r0 = load(src), r1 = load(src + srcStride), r2 = load(src + 2 * srcStride),
          r3 = load(src + 3 * srcStride);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        store(dst, r0);
        store(dst + dstStride, r1);
        store(dst + 2 * dstStride, r2);
        store(dst + 3 * dstStride, r3);
    }
};

#include "chunked_engine.h"

} // namespace

void processSse2(Reverberator& engine, const float* inputL, const float* inputR, float* outputL,
                 float* outputR, std::int32_t count)
{
    processChunked(engine, inputL, inputR, outputL, outputR, count);
}

} // namespace vesk
