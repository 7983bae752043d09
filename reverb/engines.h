#pragma once

#include <cstdint>

namespace vesk {

class Reverberator;

// Implementations of Reverberator::process. Every one gives the same output
// bits, activity sum and engine state as the reference for the same input.
using EngineFunction = void (*)(Reverberator&, const float*, const float*, float*, float*,
                                std::int32_t);

void processReference(Reverberator& engine, const float* inputL, const float* inputR,
                      float* outputL, float* outputR, std::int32_t count);

// Chunked vector engines. The SSE2 one runs on every x86 this library
// targets, and on WebAssembly with SIMD, onto which the compiler maps its
// intrinsics; the AVX2 one only on x86 where avx2Supported() says so. A
// build says which it has (VESK_ENGINE_SSE2, VESK_ENGINE_AVX2: both unless
// the build sets them to 0).
#ifndef VESK_ENGINE_SSE2
#define VESK_ENGINE_SSE2 1
#endif
#ifndef VESK_ENGINE_AVX2
#define VESK_ENGINE_AVX2 1
#endif
void processSse2(Reverberator& engine, const float* inputL, const float* inputR, float* outputL,
                 float* outputR, std::int32_t count);
void processAvx2(Reverberator& engine, const float* inputL, const float* inputR, float* outputL,
                 float* outputR, std::int32_t count);

bool sse2Supported();
bool avx2Supported();

// Every engine of the library, the reference first and the rest from the
// slowest to the fastest (the automatic choice takes the last this CPU
// runs): what the tests hold to the reference and the benchmarks time. The names are those of the
// VESK_ENGINE build option.
struct Engine {
    const char* name;
    EngineFunction process;
    bool (*supported)(); // whether this CPU and OS can run it
};
constexpr int engineCount = 1 + VESK_ENGINE_SSE2 + VESK_ENGINE_AVX2;
extern const Engine engines[engineCount];

// The engine Reverberator::process uses: the fastest this CPU runs, unless
// the build chose one.
EngineFunction activeEngine();

} // namespace vesk
