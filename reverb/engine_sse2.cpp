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
    // v's lanes where mask's are clear. On WebAssembly the compiler would
    // make an and-not with a compare's mask a select, which the browsers
    // run as three instructions; hiding where the mask came from keeps the
    // one and-not.
    static V clearWhere(__m128i mask, V v)
    {
#if defined(__wasm_simd128__)
        __asm__("" : "+r"(mask));
#endif
        return _mm_castsi128_ps(_mm_andnot_si128(mask, _mm_castps_si128(v)));
    }
    // Zero, minus zero and subnormals become +0; everything else passes.
    static V flush(V v) { return clearWhere(_mm_cmpeq_epi32(exponent(v), _mm_setzero_si128()), v); }
    static V finiteOrZero(V v) { return clearWhere(_mm_cmpeq_epi32(exponent(v), _mm_set1_epi32(0x7F800000)), v); }
    // Lanes the flush would change: subnormals and minus zero.
    static Mask needsFlush(V v)
    {
        const __m128i zeroExponent = _mm_cmpeq_epi32(exponent(v), _mm_setzero_si128());
        const __m128i zero = _mm_cmpeq_epi32(_mm_castps_si128(v), _mm_setzero_si128());
        return _mm_andnot_si128(zero, zeroExponent);
    }
    // The smallest exponent field seen in each lane, as SSE2's signed
    // 16-bit minimum orders it: the field fills the upper half of its lane
    // short of the sign, and the lower half is zero, so the order is
    // exact. A NaN's or an infinity's field is the largest, and hides
    // nothing.
    using ExponentWatch = __m128i;
    static ExponentWatch watchNothing() { return _mm_set1_epi32(0x7F800000); }
    static ExponentWatch watchOf(V v) { return exponent(v); }
    static ExponentWatch watchBoth(ExponentWatch a, ExponentWatch b) { return _mm_min_epi16(a, b); }
    static bool sawZeroExponent(ExponentWatch seen)
    {
        return _mm_movemask_epi8(_mm_cmpeq_epi32(seen, _mm_setzero_si128())) != 0;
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
