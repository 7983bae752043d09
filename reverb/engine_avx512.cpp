// The vector engine on 16-lane AVX-512 vectors: one register holds all sixteen
// comb stores, which matters most in 32-bit mode, where only eight vector
// registers exist. This file alone is compiled for AVX-512F (without FMA: no
// contraction may change the rounding), and shares no inline code with the
// rest of the library.
#include <cstdint>
#include <cstring>

// gcc 12's AVX-512 intrinsics start some results from a deliberately
// undefined value, and its uninitialized-use warnings report each of them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "engines.h"
#include "reverberator.h"

namespace vesk {
namespace {

struct S {
    using V = __m512;
    static constexpr int width = 16;

    static V load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    static V set1(float f) { return _mm512_set1_ps(f); }
    static V add(V a, V b) { return _mm512_add_ps(a, b); }
    static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm512_mul_ps(a, b); }

    using Mask = __mmask16;
    static __mmask16 zeroExponent(V v)
    {
        return _mm512_testn_epi32_mask(_mm512_castps_si512(v), _mm512_set1_epi32(0x7F800000));
    }
    // Zero, minus zero and subnormals become +0; everything else passes.
    static V flush(V v) { return _mm512_maskz_mov_ps(static_cast<__mmask16>(~zeroExponent(v)), v); }
    static V finiteOrZero(V v)
    {
        const __m512i exponent = _mm512_and_si512(_mm512_castps_si512(v), _mm512_set1_epi32(0x7F800000));
        const __mmask16 nonFinite = _mm512_cmpeq_epi32_mask(exponent, _mm512_set1_epi32(0x7F800000));
        return _mm512_maskz_mov_ps(static_cast<__mmask16>(~nonFinite), v);
    }
    // Lanes the flush would change: subnormals and minus zero.
    static Mask needsFlush(V v)
    {
        const __m512i bits = _mm512_castps_si512(v);
        return _mm512_mask_test_epi32_mask(zeroExponent(v), bits, bits);
    }
    // Lanes that had a zero exponent field (zero, minus zero, subnormals).
    using ExponentWatch = __mmask16;
    static ExponentWatch watchNothing() { return 0; }
    static ExponentWatch watchZeroExponent(ExponentWatch seen, V v)
    {
        return static_cast<ExponentWatch>(seen | zeroExponent(v));
    }
    static bool sawZeroExponent(ExponentWatch seen) { return seen != 0; }

    static Mask noMask() { return 0; }
    static Mask orMask(Mask a, Mask b) { return static_cast<Mask>(a | b); }
    static bool anyMask(Mask m) { return m != 0; }

    // Sixteen vectors along time become sixteen along the combs, in place.
    static void transpose(V* r)
    {
        V t[16];
        for (int i = 0; i < 16; i += 2) {
            t[i] = _mm512_unpacklo_ps(r[i], r[i + 1]);
            t[i + 1] = _mm512_unpackhi_ps(r[i], r[i + 1]);
        }
        V u[16];
        for (int i = 0; i < 16; i += 4) {
            u[i] = _mm512_shuffle_ps(t[i], t[i + 2], 0x44);
            u[i + 1] = _mm512_shuffle_ps(t[i], t[i + 2], 0xEE);
            u[i + 2] = _mm512_shuffle_ps(t[i + 1], t[i + 3], 0x44);
            u[i + 3] = _mm512_shuffle_ps(t[i + 1], t[i + 3], 0xEE);
        }
        // u[4k + j] holds, in each 128-bit lane q, column j of rows 4k..4k+3
        // for the columns of lane q.
        V w[16];
        for (int j = 0; j < 4; ++j) {
            w[j] = _mm512_shuffle_f32x4(u[j], u[4 + j], 0x88);
            w[4 + j] = _mm512_shuffle_f32x4(u[j], u[4 + j], 0xDD);
            w[8 + j] = _mm512_shuffle_f32x4(u[8 + j], u[12 + j], 0x88);
            w[12 + j] = _mm512_shuffle_f32x4(u[8 + j], u[12 + j], 0xDD);
        }
        for (int j = 0; j < 4; ++j) {
            r[j] = _mm512_shuffle_f32x4(w[j], w[8 + j], 0x88);
            r[8 + j] = _mm512_shuffle_f32x4(w[j], w[8 + j], 0xDD);
            r[4 + j] = _mm512_shuffle_f32x4(w[4 + j], w[12 + j], 0x88);
            r[12 + j] = _mm512_shuffle_f32x4(w[4 + j], w[12 + j], 0xDD);
        }
    }
};

#include "vector_engine.h"

} // namespace

void processAvx512(Reverberator& engine, const float* inputL, const float* inputR, float* outputL,
                   float* outputR, std::int32_t count)
{
    processVector(engine, inputL, inputR, outputL, outputR, count);
    _mm256_zeroupper();
}

} // namespace vesk
