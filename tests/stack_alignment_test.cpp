// A 32-bit Windows host may enter the library with the stack aligned to only
// four bytes. Every entry the host calls must still run, and give the same
// result, whatever the alignment it is entered with.
#include <cstring>

#include <gtest/gtest.h>

#include "float_bits.h"
#include "reverb_host.h"

namespace vesk::test {
namespace {

#if defined(__i386__)
// Calls a cdecl function of three 32-bit arguments with the stack pointer
// `skew` bytes off 16-byte alignment at the call.
void callSkewed(const void* function, std::intptr_t a, std::intptr_t b, std::intptr_t c, int skew)
{
    static std::intptr_t frame[5];
    frame[0] = reinterpret_cast<std::intptr_t>(function);
    frame[1] = a;
    frame[2] = b;
    frame[3] = c;
    frame[4] = skew;
    __asm__ volatile("movl %%esp, %%edi\n\t"
                     "andl $-16, %%esp\n\t"
                     "subl 16(%%esi), %%esp\n\t"
                     "subl $4, %%esp\n\t"
                     "pushl 12(%%esi)\n\t"
                     "pushl 8(%%esi)\n\t"
                     "pushl 4(%%esi)\n\t"
                     "call *(%%esi)\n\t"
                     "movl %%edi, %%esp\n\t"
                     :
                     : "S"(frame)
                     : "edi", "eax", "ecx", "edx", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3",
                       "xmm4", "xmm5", "xmm6", "xmm7", "st", "st(1)", "st(2)", "st(3)", "st(4)",
                       "st(5)", "st(6)", "st(7)");
}
#endif

TEST(StackAlignment, EntriesRunWhateverTheAlignmentTheHostGives)
{
#if !defined(__i386__)
    GTEST_SKIP() << "only 32-bit x86 hosts may enter with a misaligned stack";
#else
    HostSettings settings;
    settings.bufferLength = 512;
    ReverbHost aligned(loadedLibrary().makeModule, settings);
    NoiseSource noise(12);
    for (float& v : aligned.buffer(LEFT_IN))
        v = noise.next();
    for (float& v : aligned.buffer(RIGHT_IN))
        v = noise.next();
    aligned.process(0, 512);

    for (int skew : {4, 8, 12}) {
        ReverbHost skewed(loadedLibrary().makeModule, settings);
        std::memcpy(skewed.buffer(LEFT_IN).data(), aligned.buffer(LEFT_IN).data(), 512 * sizeof(float));
        std::memcpy(skewed.buffer(RIGHT_IN).data(), aligned.buffer(RIGHT_IN).data(), 512 * sizeof(float));
        skewed.process(0, 0); // stores the buffer addresses
        ModuleRecord* record = skewed.moduleRecord();
        callSkewed(reinterpret_cast<const void*>(record->processEntry),
                   reinterpret_cast<std::intptr_t>(record->object), 0, 512, skew);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(bitsOf(skewed.buffer(LEFT_OUT)[i]), bitsOf(aligned.buffer(LEFT_OUT)[i])) << skew;
        const HostEvent event{0, EVENT_PIN_STATUS, PIN_STREAMING, 0, SIZE};
        callSkewed(reinterpret_cast<const void*>(record->eventEntry),
                   reinterpret_cast<std::intptr_t>(record->object),
                   reinterpret_cast<std::intptr_t>(&event), 0, skew);
    }
#endif
}

} // namespace
} // namespace vesk::test
