// The vector engine on 8-lane AVX2 vectors, for CPUs that have them. This
// file alone is compiled for AVX2 (without FMA: no contraction may change the
// rounding), and shares no inline code with the rest of the library.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <limits>

#include "engines.h"
#include "reverberator.h"

namespace vesk {
namespace {

struct S {
    using V = __m256;
    static constexpr int width = 8;

    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V set1(float f) { return _mm256_set1_ps(f); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }

    using Mask = __m256i;
    static __m256i exponent(V v)
    {
        return _mm256_and_si256(_mm256_castps_si256(v), _mm256_set1_epi32(0x7F800000));
    }
    static V flush(V v)
    {
        const __m256i zeroExponent = _mm256_cmpeq_epi32(exponent(v), _mm256_setzero_si256());
        return _mm256_castsi256_ps(_mm256_andnot_si256(zeroExponent, _mm256_castps_si256(v)));
    }
    static V finiteOrZero(V v)
    {
        const __m256i nonFinite = _mm256_cmpeq_epi32(exponent(v), _mm256_set1_epi32(0x7F800000));
        return _mm256_castsi256_ps(_mm256_andnot_si256(nonFinite, _mm256_castps_si256(v)));
    }
    // Lanes the flush would change: subnormals and minus zero.
    static Mask needsFlush(V v)
    {
        const __m256i zeroExponent = _mm256_cmpeq_epi32(exponent(v), _mm256_setzero_si256());
        const __m256i zero = _mm256_cmpeq_epi32(_mm256_castps_si256(v), _mm256_setzero_si256());
        return _mm256_andnot_si256(zero, zeroExponent);
    }
    // The smallest exponent field seen in each lane.
    using ExponentWatch = __m256i;
    static ExponentWatch watchNothing() { return _mm256_set1_epi32(0x7F800000); }
    static ExponentWatch watchOf(V v) { return exponent(v); }
    static ExponentWatch watchBoth(ExponentWatch a, ExponentWatch b) { return _mm256_min_epu32(a, b); }
    static bool sawZeroExponent(ExponentWatch seen)
    {
        const __m256i zero = _mm256_cmpeq_epi32(seen, _mm256_setzero_si256());
        return !_mm256_testz_si256(zero, zero);
    }

    static Mask noMask() { return _mm256_setzero_si256(); }
    static Mask orMask(Mask a, Mask b) { return _mm256_or_si256(a, b); }
    static bool anyMask(Mask m) { return !_mm256_testz_si256(m, m); }

    // Eight vectors along time become eight along the combs, in place.
    static void transpose(V* r)
    {
        const V t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const V t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        const V t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
        const V t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
        const V u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
        const V u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
        const V u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
        const V u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
        r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
        r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
        r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
        r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
        r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
        r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
        r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
        r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
    }
};

#include "vector_engine.h"

} // namespace

void processAvx2(Reverberator& engine, const float* inputL, const float* inputR, float* outputL,
                 float* outputR, std::int32_t count)
{
    // The upper halves of the YMM registers are left clean for SSE code.
    processVector(engine, inputL, inputR, outputL, outputR, count);
    _mm256_zeroupper();
}

} // namespace vesk
