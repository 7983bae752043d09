// The vector engine on 4-lane SSE2 vectors: every 32-bit build can run it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif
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
    // The smallest magnitude seen in each lane: below the smallest normal
    // exactly where a zero exponent field was seen (zero, minus zero,
    // subnormals). A NaN store leaves it as it was.
    using ExponentWatch = V;
    static ExponentWatch watchNothing() { return _mm_set1_ps(std::numeric_limits<float>::max()); }
    static ExponentWatch watchZeroExponent(ExponentWatch seen, V v)
    {
        const V magnitude = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
#if defined(__wasm_simd128__)
        // The compiler's _mm_min_ps is a compare and a select; the
        // pseudo-minimum, which takes the same lane in every case, NaN
        // included, is the browsers' one minps.
        return (V)wasm_f32x4_pmin((v128_t)seen, (v128_t)magnitude);
#else
        return _mm_min_ps(magnitude, seen);
#endif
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
