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
// targets; the AVX2 and AVX-512 ones only where avx2Supported() and
// avx512Supported() say so.
void processSse2(Reverberator& engine, const float* inputL, const float* inputR, float* outputL,
                 float* outputR, std::int32_t count);
void processAvx2(Reverberator& engine, const float* inputL, const float* inputR, float* outputL,
                 float* outputR, std::int32_t count);
void processAvx512(Reverberator& engine, const float* inputL, const float* inputR, float* outputL,
                   float* outputR, std::int32_t count);

bool sse2Supported();
bool avx2Supported();
bool avx512Supported();

// The engine Reverberator::process uses: the fastest this CPU runs, unless
// the build chose one.
EngineFunction activeEngine();
const char* activeEngineName();

} // namespace vesk
