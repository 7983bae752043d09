/*
 * Tests a module library against the rules of the interface, relying on what the library itself
 * describes. Each check returns an empty string for a pass or the first thing found wrong. The
 * checks that process audio build a Rig, set its inputs, call rig.process and then look at its
 * answer, the output buffers, the sleep requests or the processor state. No state passes from one
 * check to the next, and random choices start from fixed seeds, so a failure can be repeated.
 * genericChecks() hands the checks out in a fixed order.
 */
#include "checks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "fp_state.h"
#include "rig.h"

namespace vesk::validate {

namespace {

using hostkit::Library;

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// Returns from the function it stands in, which must therefore return std::string. The message is
// built only on failure.
#define REQUIRE VESK_REQUIRE

// Type 0 is described, with names and an about text that fits its 512 bytes
// and stays where it is; no other type is, and asking writes nothing.
std::string moduleTypes(Library& library)
{
    ModuleProperties props;
    // The non-zero fill lets a write of 0 into the reserved word show as a change.
    std::memset(&props, 0x5A, sizeof props);
    const std::int32_t untouched = props.reserved;
    REQUIRE(library.getModuleProperties(0, &props) == 1, "type 0 is not described");
    REQUIRE(props.firstName != nullptr && props.secondName != nullptr, "a name text is missing");
    REQUIRE(props.reserved == untouched, "the word at offset 16 was written");
    REQUIRE(props.aboutText != nullptr, "no about text");
    // The terminator must be among the first 512 bytes: 511 characters pass, 512 fail.
    REQUIRE(strnlen(props.aboutText, 512) < 512, "the about text does not fit 512 bytes");
    ModuleProperties again{};
    library.getModuleProperties(0, &again);
    REQUIRE(again.aboutText == props.aboutText, "the about text moved between calls");

    ModuleProperties preset;
    std::memset(&preset, 0x5A, sizeof preset);
    ModuleProperties probe = preset;
    REQUIRE(library.getModuleProperties(1, &probe) == 0, "type 1 is described");
    REQUIRE(std::memcmp(&probe, &preset, sizeof probe) == 0, "type 1 wrote into the record");
    return {};
}

std::string recordWords(Library& library)
{
    ModuleRecord* record = library.makeModule(0, 1, nullptr, 0x5EED);
    REQUIRE(record != nullptr, "no instance");
    // Copied before the close, because the record may be gone after it. Closing ahead of the
    // checks means that a failed one leaves no instance open; the copied entries are only tested
    // for null, not called.
    const ModuleRecord r = *record;
    record->dispatcherEntry(record, DISPATCH_CLOSE, 0, 0, nullptr, 0.0f);
    REQUIRE(r.headerA == 8 && r.headerB == 1, "header words are not 8 and 1");
    REQUIRE(r.hostData == 0x5EED, "hostData is not the fourth argument");
    REQUIRE(r.object != nullptr, "no object address");
    REQUIRE(r.reserved0 == 0, "reserved word at 16 is not 0");
    REQUIRE(r.dispatcherEntry && r.processEntry && r.eventEntry, "an entry is missing");
    for (intptr_t word : r.reserved1)
        REQUIRE(word == 0, "a reserved word at 32..44 is not 0");
    REQUIRE(r.sampleRate == 44100.0f, "sample rate is not 44100");
    REQUIRE(r.blockSize == 1024, "block size is not 1024");
    return {};
}

std::string refusals(Library& library)
{
    // Instance makes its instances with (0, 1). Each pair here changes one of the two: (0, 2) the
    // second argument, (1, 1) and (-1, 1) the index.
    for (auto [index, second] : {std::pair{0, 2}, std::pair{1, 1}, std::pair{-1, 1}}) {
        ModuleRecord* record = library.makeModule(index, second, nullptr, 0);
        if (record != nullptr) {
            record->dispatcherEntry(record, DISPATCH_CLOSE, 0, 0, nullptr, 0.0f);
            return "makeModule(" + std::to_string(index) + ", " + std::to_string(second) +
                   ") made an instance";
        }
    }
    return {};
}

// Descriptions 0, 1, ... up to the first refusal, each with a name, a known
// direction and data type and a value address, and the reserved word left
// alone; a refused index writes nothing.
std::string pinDescriptions(Library& library)
{
    hostkit::Instance instance(library.makeModule);
    REQUIRE(instance.valid(), "no instance");
    PinProperties preset;
    std::memset(&preset, 0xA5, sizeof preset);
    std::int32_t described = 0;
    for (; described < pinLimit; ++described) {
        const std::string pin = "pin " + std::to_string(described) + ": ";
        // Starts from the preset for each index, so that nothing from the pin before can pass for
        // this one's, and a refused record can be compared byte for byte.
        PinProperties p = preset;
        if (!instance.describePin(described, p)) {
            REQUIRE(std::memcmp(&p, &preset, sizeof p) == 0, pin + "refused, but wrote into the record");
            break;
        }
        REQUIRE(p.name != nullptr, pin + "no name");
        REQUIRE(p.direction == PIN_DIR_IN || p.direction == PIN_DIR_OUT || p.direction == PIN_DIR_SETTING,
                pin + "unknown direction");
        REQUIRE(p.dataType == PIN_TYPE_LIST || p.dataType == PIN_TYPE_BYTE || p.dataType == PIN_TYPE_AUDIO ||
                    p.dataType == PIN_TYPE_VALUE32 || p.dataType == PIN_TYPE_VALUE32_B,
                pin + "unknown data type");
        REQUIRE(p.variableAddress != nullptr, pin + "no variable address");
        REQUIRE(p.reserved == preset.reserved, pin + "reserved word written");
    }
    REQUIRE(described > 0, "no pin is described");
    // One index below the range and the largest a 32-bit integer holds, to catch a module that
    // tests only one bound.
    for (std::int32_t index : {-1, 0x7FFFFFFF}) {
        PinProperties p = preset;
        REQUIRE(!instance.describePin(index, p), "index " + std::to_string(index) + " is described");
        REQUIRE(std::memcmp(&p, &preset, sizeof p) == 0,
                "index " + std::to_string(index) + " wrote into the record");
    }
    return {};
}

// Noise on the signal inputs, each with its own seed.
void feed(Rig& rig, std::uint32_t firstSeed, std::uint32_t secondSeed, float level)
{
    const std::vector<int> signals = rig.signalInputs();
    // The first input gets firstSeed and any further one secondSeed, so a caller that repeats both
    // seeds repeats the input.
    for (std::size_t k = 0; k < signals.size(); ++k)
        rig.noise(signals[k], k == 0 ? firstSeed : secondSeed, level);
}

// The status a host reports for each input pin when it opens an instance:
// signals streaming, everything else static.
void reportInputs(Rig& rig)
{
    const std::vector<int> signals = rig.signalInputs();
    for (int pin = 0; pin < rig.host.pinCount; ++pin) {
        if (std::find(rig.audioOutputs.begin(), rig.audioOutputs.end(), pin) != rig.audioOutputs.end())
            continue;
        const bool signal = std::find(signals.begin(), signals.end(), pin) != signals.end();
        rig.host.sendPinStatus(pin, signal ? PIN_STREAMING : PIN_STATIC);
    }
}

std::string lifecycle(Library& library)
{
    // Eight calls of 32 samples cover the 256-sample buffers exactly, each half the block size of
    // 64.
    Rig rig(library.makeModule, 64, 44100.0f, 256);
    REQUIRE(rig.valid(), "no instance");
    feed(rig, 1, 2, 0.5f);
    reportInputs(rig);
    const std::vector<int> controls = rig.controlInputs();
    // A module without control inputs gets its events on its first audio input.
    const int changing = controls.empty() ? rig.audioInputs.front() : controls.front();
    for (int call = 0; call < 8; ++call) {
        const std::string broken = rig.process(call * 32, 32, true);
        REQUIRE(broken.empty(), broken);
        rig.host.sendPinStatus(changing, PIN_ONE_OFF);
    }
    REQUIRE(rig.host.close() == 1, "DISPATCH_CLOSE does not answer 1");
    return {};
}

std::string closeRightAfterMake(Library& library)
{
    // No pins are described and DISPATCH_OPEN is not sent, so closing must cope with an instance
    // that was only made, with and without a host callback.
    for (bool callback : {true, false}) {
        hostkit::Instance instance(library.makeModule, callback);
        REQUIRE(instance.valid(), "no instance");
        REQUIRE(instance.close() == 1, "DISPATCH_CLOSE does not answer 1");
    }
    return {};
}

std::string manyInstances(Library& library)
{
    // All 256 instances are alive at once, and instance i gets noise seeds i and i + 1000. A
    // library that keeps signal state in globals would mix inputs that differ, which the
    // comparison below can show.
    constexpr int count = 256;
    constexpr int length = 512;
    std::vector<std::unique_ptr<Rig>> rigs;
    for (int i = 0; i < count; ++i) {
        rigs.push_back(std::make_unique<Rig>(library.makeModule, 128, 44100.0f, length));
        REQUIRE(rigs.back()->valid(), "instance " + std::to_string(i) + " was refused");
        feed(*rigs.back(), static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1000), 0.5f);
    }
    // Interleaved calls must give each instance what it would give alone.
    for (int block = 0; block < length / 128; ++block)
        for (auto& rig : rigs) {
            const std::string broken = rig->process(block * 128, 128, true);
            REQUIRE(broken.empty(), broken);
        }
    // The first, one in between and the last are run again alone with the same seeds and the same
    // four blocks, and the outputs must agree bit for bit. This has to come before the shuffle,
    // while rigs[i] is still instance i.
    for (int i : {0, 77, 255}) {
        Rig alone(library.makeModule, 128, 44100.0f, length);
        feed(alone, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1000), 0.5f);
        for (int block = 0; block < length / 128; ++block)
            alone.process(block * 128, 128, true);
        for (int pin : alone.audioOutputs)
            REQUIRE(std::memcmp(alone.host.buffer(pin).data(), rigs[i]->host.buffer(pin).data(),
                                length * sizeof(float)) == 0,
                    "instance " + std::to_string(i) + " heard its neighbours");
    }
    // Closing out of creation order can show whether instances depend on one another's lifetime.
    std::mt19937 order(7);
    std::shuffle(rigs.begin(), rigs.end(), order);
    for (auto& rig : rigs)
        REQUIRE(rig->host.close() == 1, "DISPATCH_CLOSE does not answer 1");
    return {};
}

std::string blockSizes(Library& library)
{
    for (std::int32_t size : {0, 1, 2, 3, 17, 64, 2027, 4096}) {
        // max() keeps the buffers from being empty for size 0, whose three calls process 0
        // samples. Size 17 gives 51 samples and calls at 0, 17 and 34, the last ending at the
        // buffer's end.
        const std::size_t length = static_cast<std::size_t>(std::max(size, 1)) * 3;
        Rig rig(library.makeModule, size, 44100.0f, length);
        REQUIRE(rig.valid(), "no instance");
        feed(rig, 3, 4, 0.5f);
        for (int call = 0; call < 3; ++call) {
            const std::string broken = rig.process(call * size, size, true);
            REQUIRE(broken.empty(), "block size " + std::to_string(size) + ": " + broken);
        }
    }
    return {};
}

std::string randomStretches(Library& library)
{
    std::mt19937 random(11);
    for (int round = 0; round < 4; ++round) {
        Rig rig(library.makeModule, 256, 48000.0f, 8192);
        REQUIRE(rig.valid(), "no instance");
        for (int call = 0; call < 60; ++call) {
            // Drawn into variables first, because C++ does not fix the order in which function
            // arguments are evaluated, and the seeds could otherwise swap between compilers.
            const std::uint32_t first = random(), second = random();
            feed(rig, first, second, 0.5f);
            const auto start = static_cast<std::int32_t>(random() % 4096);
            // The stretch ends inside the buffer: a start of 4000 allows counts from 0 to 4192.
            // Empty calls can occur, and counts may go far beyond the block size of 256.
            const auto count = static_cast<std::int32_t>(random() % (8192 - start + 1));
            const std::string broken = rig.process(start, count, true);
            REQUIRE(broken.empty(), "start " + std::to_string(start) + ", count " +
                                        std::to_string(count) + ": " + broken);
        }
    }
    return {};
}

// Unwritten samples (still tagged) are another check's business.
std::string outputProblem(Rig& rig)
{
    for (int pin : rig.audioOutputs)
        for (float sample : rig.host.buffer(pin)) {
            // Tested first, so that a sample the module has not written is not judged by its
            // value.
            if (isTag(sample))
                continue;
            if (!std::isfinite(sample))
                return "a non-finite output for finite input";
            if (isSubnormal(sample))
                return "a subnormal output for finite input";
        }
    return {};
}

std::string sampleRates(Library& library)
{
    // The fractional rates can expose a module that treats the rate as an integer or expects one
    // of the usual values.
    for (float rate : {8000.0f, 11025.0f, 22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f,
                       96000.0f, 176400.0f, 192000.0f, 44100.5f, 47999.99f, 8000.25f}) {
        Rig rig(library.makeModule, 512, rate, 2048);
        REQUIRE(rig.valid(), "no instance");
        for (int call = 0; call < 4; ++call) {
            feed(rig, static_cast<std::uint32_t>(call), static_cast<std::uint32_t>(call + 9), 0.9f);
            std::string broken = rig.process(call * 512, 512, true);
            if (broken.empty())
                broken = outputProblem(rig);
            REQUIRE(broken.empty(), "rate " + std::to_string(rate) + ": " + broken);
        }
    }
    return {};
}

std::string wildControls(Library& library)
{
    // 1e-40f lies below the smallest normal float, about 1.18e-38, so it arrives as a subnormal.
    const float values[] = {nan, inf, -inf, 1e30f, -1e30f, 0.0f, 0.5f, -0.5f, 1e-40f, 3.0f, -0.2f};
    const std::int16_t items[] = {-32768, -1, 0, 1, 2, 3, 32767};
    std::mt19937 random(5);
    for (int round = 0; round < 40; ++round) {
        Rig rig(library.makeModule, 256, 44100.0f, 1024);
        REQUIRE(rig.valid(), "no instance");
        for (int pin = 0; pin < rig.host.pinCount; ++pin)
            rig.host.connected[static_cast<std::size_t>(pin)] = random() % 2 == 0;
        for (int call = 0; call < 12; ++call) {
            for (int pin : rig.controlInputs())
                rig.fillInput(pin, values[random() % 11]);
            for (int pin : rig.lists)
                rig.host.setList(pin, items[random() % 7]);
            // On about one call in three a random pin, outputs included, gets a random status from
            // 0 to 2, whether or not it fits what the pin carries.
            if (random() % 3 == 0)
                rig.host.sendPinStatus(static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(rig.host.pinCount)),
                                       static_cast<std::int32_t>(random() % 3));
            const std::uint32_t first = random(), second = random();
            feed(rig, first, second, 0.9f);
            // Twelve calls go round the 1024-sample buffers three times: call 5 starts at 256.
            const std::string broken = rig.process((call % 4) * 256, 256, false);
            REQUIRE(broken.empty(), broken);
            // The signal inputs stay finite, so a NaN or infinity found here points to a control
            // value or to the module's own state.
            const std::string problem = outputProblem(rig);
            REQUIRE(problem.empty(), problem);
        }
    }
    return {};
}

// A module asks for sleep only once it has fallen silent: from the start,
// fed silence, with its inputs reported static as an upstream that does not
// stream would be, every call that asks has silent outputs. A module that
// never asks passes.
std::string sleepHonesty(Library& library)
{
    // Buffers are as long as one call, so the outputs looked at afterwards belong to that call
    // alone. The 64 calls make 4096 samples, about half a second at 8000 Hz.
    Rig rig(library.makeModule, 64, 8000.0f, 64);
    REQUIRE(rig.valid(), "no instance");
    for (int pin : rig.signalInputs())
        rig.fillInput(pin, 0.0f);
    for (int pin = 0; pin < rig.host.pinCount; ++pin)
        if (std::find(rig.audioOutputs.begin(), rig.audioOutputs.end(), pin) == rig.audioOutputs.end())
            rig.host.sendPinStatus(pin, PIN_STATIC);
    for (int call = 0; call < 64; ++call) {
        // Counted before the call, so that only requests made during it oblige the outputs to be
        // silent.
        const std::size_t asked = rig.sleepRequests;
        const std::string broken = rig.process(0, 64, false);
        REQUIRE(broken.empty(), broken);
        if (rig.sleepRequests == asked)
            continue;
        for (int pin : rig.audioOutputs)
            for (float sample : rig.host.buffer(pin))
                REQUIRE(isTag(sample) || sample == 0.0f, "asked for sleep while its outputs still sound");
    }
    return {};
}

std::string fpControlState(Library& library)
{
    // Read before the library is called, as the state that every later step is measured against.
    // On processors other than x86 readFpControlState gives zeros, so unchanged() finds no
    // difference there.
    const FpControlState before = readFpControlState();
    auto unchanged = [&before](const char* what) -> std::string {
        return readFpControlState() == before ? std::string() : std::string(what) + " changed it";
    };
    ModuleProperties props{};
    library.getModuleProperties(0, &props);
    std::string broken = unchanged("getModuleProperties");
    REQUIRE(broken.empty(), broken);
    Rig rig(library.makeModule, 128, 44100.0f, 1024);
    REQUIRE(rig.valid(), "no instance");
    // The assignment inside the condition runs first, so the message holds the new text. Testing
    // after each kind of call lets the report name the one that changed the state.
    REQUIRE((broken = unchanged("makeModule or open")).empty(), broken);
    const float controls[] = {0.5f, nan, 1e30f, -0.5f, 0.0f};
    for (int call = 0; call < 16; ++call) {
        const std::vector<int> signals = rig.signalInputs();
        // Calls 0, 5, 10 and 15 get noise at 1e-30, where the product of two samples is too small
        // for a float. Such input tempts code to turn on flush-to-zero.
        rig.noise(signals.front(), static_cast<std::uint32_t>(call), call % 5 == 0 ? 1e-30f : 0.5f);
        // Each control input goes through all five values, shifted by its pin number: on call 3,
        // pin 4 gets index 2, which is 1e30.
        for (int pin : rig.controlInputs())
            rig.fillInput(pin, controls[(call + pin) % 5]);
        for (int pin : rig.lists)
            rig.host.setList(pin, static_cast<std::int16_t>(call % 3));
        rig.process((call % 8) * 128, 128, false);
        REQUIRE((broken = unchanged("a process call")).empty(), broken);
        rig.host.sendPinStatus(call % rig.host.pinCount, call % 3);
        REQUIRE((broken = unchanged("a pin status event")).empty(), broken);
    }
    PinProperties p{};
    rig.host.describePin(0, p);
    rig.host.dispatch(DISPATCH_GET_PROCESS_FUNCTION);
    rig.host.dispatch(DISPATCH_NOTIFY, 3);
    REQUIRE((broken = unchanged("a dispatcher request")).empty(), broken);
    // Closed here and not left to the destructor, so that the state can be read afterwards.
    rig.host.close();
    return unchanged("DISPATCH_CLOSE");
}

} // namespace

const std::vector<Check>& genericChecks()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<Check> checks = {
        {"module types", moduleTypes},
        {"record words", recordWords},
        {"refused instances", refusals},
        {"pin descriptions", pinDescriptions},
        {"lifecycle: open, process, events, close", lifecycle},
        {"lifecycle: close right after make", closeRightAfterMake},
        {"lifecycle: 256 interleaved instances", manyInstances},
        {"block sizes", blockSizes},
        {"random sizes and start offsets", randomStretches},
        {"sample rates", sampleRates},
        {"finite outputs whatever the controls", wildControls},
        {"sleep honesty", sleepHonesty},
        {"floating-point control state", fpControlState},
    };
    return checks;
}

} // namespace vesk::validate
