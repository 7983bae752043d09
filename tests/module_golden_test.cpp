// The whole module through the library's exports, held to one hash: a host
// life with every control away from its default, every mode, a Gated
// release, a bypass, calls of every length at every start, the stop with
// its fade, idle watching, a status event's wind-down and a wake. The hash
// covers every output sample of every call and every request the instance
// made of the host, so it is the same on every target and every engine.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "golden_render.h"
#include "module/pin_set.h"
#include "tools/hostkit/hostkit.h"

namespace vesk::test {
namespace {

constexpr std::uint64_t moduleGoldenExpected = 0x86f03809ca5007eaull;

struct Phase {
    const char* what;
    int calls;
    float gate, size, width, damp, mix;
    std::int16_t mode;
    bool silent; // inputs at zero
};

std::uint64_t moduleGoldenHash(hostkit::Library& library)
{
    hostkit::Instance host(library.makeModule);
    EXPECT_TRUE(host.valid());
    constexpr std::int32_t block = 64;
    host.setSampleRate(44100.0f);
    host.setBlockSize(block);
    host.describePins(block);
    host.setList(PIN_USE_SLEEP_MODE, 0); // No: the end of a wind-down watches the input
    host.open();
    for (int pin = 0; pin < PIN_SET_SIZE; ++pin)
        if (pinSet[pin].kind != PinKind::audioOut)
            host.sendPinStatus(pin, pinSet[pin].kind == PinKind::audioIn ? PIN_STREAMING : PIN_STATIC);

    const Phase phases[] = {
        {"normal", 120, 0.0f, 0.8f, 0.3f, 0.7f, 0.1f, 0, false},
        {"freeze, gate high", 40, 0.5f, 0.8f, 0.3f, 0.7f, 0.1f, 1, false},
        {"freeze, gate low", 40, 0.0f, 0.8f, 0.3f, 0.7f, 0.1f, 1, false},
        {"gated, gate open", 40, 1.0f, 0.6f, 0.9f, 0.2f, 0.3f, 2, false},
        {"gated, the release", 90, 0.0f, 0.6f, 0.9f, 0.2f, 0.3f, 2, false},
        {"bypass", 20, 0.0f, 0.6f, 0.9f, 0.2f, -0.5f, 0, false},
        {"normal again, dry end", 60, 0.0f, 0.3f, 0.5f, 0.5f, -0.4f, 0, false},
        {"silence to the stop", 1500, 0.0f, 0.3f, 0.5f, 0.5f, -0.4f, 0, true},
    };
    NoiseSource noise(77);
    Fnv1a hash;
    std::uint32_t variety = 1;
    for (const Phase& phase : phases) {
        if (phase.silent) {
            // An upstream that stops streaming says so.
            host.sendPinStatus(PIN_LEFT_IN, PIN_STATIC);
            host.sendPinStatus(PIN_RIGHT_IN, PIN_STATIC);
        }
        for (int call = 0; call < phase.calls; ++call) {
            // Calls of every length from every start, mostly whole blocks.
            variety = variety * 1664525u + 1013904223u;
            const std::int32_t count = call % 3 == 0 ? static_cast<std::int32_t>(variety >> 26) + 1 : block;
            const std::int32_t start = count < block ? static_cast<std::int32_t>((variety >> 8) % (block - count + 1)) : 0;
            host.fill(PIN_GATE, phase.gate);
            host.fill(PIN_SIZE, phase.size);
            host.fill(PIN_WIDTH, phase.width);
            host.fill(PIN_DAMP, phase.damp);
            host.fill(PIN_MIX, phase.mix);
            host.setList(PIN_MODE, phase.mode);
            for (std::int32_t i = 0; i < block; ++i) {
                host.buffer(PIN_LEFT_IN)[static_cast<std::size_t>(i)] = phase.silent ? 0.0f : noise.next() * 0.5f;
                host.buffer(PIN_RIGHT_IN)[static_cast<std::size_t>(i)] = phase.silent ? 0.0f : noise.next() * 0.5f;
            }
            host.fill(PIN_LEFT_OUT, 0.0f);
            host.fill(PIN_RIGHT_OUT, 0.0f);
            host.process(start, count);
            for (std::int32_t i = start; i < start + count; ++i) {
                hash.add(bitsOf(host.buffer(PIN_LEFT_OUT)[static_cast<std::size_t>(i)]));
                hash.add(bitsOf(host.buffer(PIN_RIGHT_OUT)[static_cast<std::size_t>(i)]));
            }
        }
    }
    // Idle watching: a one-off change of Size winds it down again, and a
    // sample above 1e-8 wakes it.
    host.sendPinStatus(PIN_SIZE, PIN_ONE_OFF);
    for (int call = 0; call < 4; ++call) {
        host.fill(PIN_LEFT_IN, call == 3 ? 0.25f : 0.0f);
        host.process(0, block);
        for (std::int32_t i = 0; i < block; ++i)
            hash.add(bitsOf(host.buffer(PIN_LEFT_OUT)[static_cast<std::size_t>(i)]));
    }
    // The life went where it was meant to: running from open, winding down
    // and idle watching after the stop, winding down and idle watching again
    // for the status event, running on the wake.
    EXPECT_EQ(host.countRequests(HOST_PROCESS_FUNCTION_CHANGED), 6u);
    for (const hostkit::HostRequest& request : host.log) {
        hash.add(static_cast<std::uint32_t>(request.opcode));
        hash.add(static_cast<std::uint32_t>(request.a));
        hash.add(static_cast<std::uint32_t>(request.b));
    }
    return hash.value();
}

TEST(ModuleGolden, TheWholeModuleThroughItsExportsHoldsItsHash)
{
    std::string error;
    auto library = hostkit::Library::open(VESK_LIBRARY_PATH, &error);
    ASSERT_TRUE(library) << error;
    const std::uint64_t hash = moduleGoldenHash(*library);
    EXPECT_EQ(hash, moduleGoldenExpected) << std::hex << "0x" << hash;
}

} // namespace
} // namespace vesk::test
