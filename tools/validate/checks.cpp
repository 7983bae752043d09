#include "checks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "fp_state.h"
#include "host/version.h"
#include "rig.h"

namespace vesk::validate {

namespace {

using hostkit::Library;

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

#define REQUIRE(condition, message)  \
    do {                             \
        if (!(condition))            \
            return std::string(message); \
    } while (0)

std::string description(Library& library)
{
    ModuleProperties props;
    std::memset(&props, 0x5A, sizeof props);
    const std::int32_t untouched = props.reserved;
    REQUIRE(library.getModuleProperties(0, &props) == 1, "type 0 is not described");
    REQUIRE(props.firstName && std::strcmp(props.firstName, "Vesk-Reverb") == 0, "first name");
    REQUIRE(props.secondName && std::strcmp(props.secondName, "Morlain SE Reverb ") == 0,
            "second name");
    REQUIRE(props.moduleFlags == 0x240, "module flags are not 0x240");
    REQUIRE(props.moduleCode == 2210, "module code is not 2210");
    REQUIRE(props.reserved == untouched, "the word at offset 16 was written");
    REQUIRE(props.aboutText != nullptr, "no about text");
    const std::size_t length = strnlen(props.aboutText, 512);
    REQUIRE(length < 512, "the about text does not fit 512 bytes");
    const std::string versionLine = std::string("Vesk-Reverb module v") + VESK_VERSION + "\n";
    REQUIRE(std::strncmp(props.aboutText, versionLine.c_str(), versionLine.size()) == 0,
            "the about text does not start with the version line");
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

std::string pinTable(Library& library)
{
    struct Row {
        const char* name;
        std::int32_t direction, dataType;
        const char* defaultText;
        const char* listText;
        std::int32_t flags;
    };
    const Row table[] = {
        {"L In (mono)", 0, 5, "0", nullptr, 512}, {"R In", 0, 5, "0", nullptr, 512},
        {"L Out", 1, 5, nullptr, nullptr, -1},    {"R Out", 1, 5, nullptr, nullptr, -1},
        {"Gate", 0, 5, "0", nullptr, 512},        {"Size", 0, 5, "5", nullptr, 512},
        {"Width", 0, 5, "5", nullptr, 512},       {"Damp", 0, 5, "5", nullptr, 512},
        {"Mix", 0, 5, "0", "5,-5,5,-5", 512},     {"Mode", 0, 0, "0", "Normal,Freeze,Gated", -1},
        {"Use Sleep Mode?", 3, 0, "1", "No,Yes", -1},
    };
    hostkit::Instance instance(library.makeModule);
    REQUIRE(instance.valid(), "no instance");
    PinProperties preset;
    std::memset(&preset, 0xA5, sizeof preset);
    auto same = [](const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; };
    for (int i = 0; i < 11; ++i) {
        const Row& row = table[i];
        const std::string pin = std::string("pin ") + std::to_string(i) + " (" + row.name + "): ";
        PinProperties p = preset;
        REQUIRE(instance.describePin(i, p), pin + "not described");
        REQUIRE(same(p.name, row.name), pin + "name");
        REQUIRE(p.direction == row.direction, pin + "direction");
        REQUIRE(p.dataType == row.dataType, pin + "data type");
        REQUIRE(row.defaultText ? same(p.defaultText, row.defaultText) : p.defaultText == preset.defaultText,
                pin + "default text");
        REQUIRE(row.listText ? same(p.listText, row.listText) : p.listText == preset.listText,
                pin + "list text");
        REQUIRE(row.flags >= 0 ? p.flags == row.flags : p.flags == preset.flags, pin + "flags");
        REQUIRE(p.variableAddress != nullptr, pin + "no variable address");
        REQUIRE(p.reserved == preset.reserved, pin + "reserved word written");
    }
    for (std::int32_t index : {11, -1, 0x7FFFFFFF}) {
        PinProperties p = preset;
        REQUIRE(!instance.describePin(index, p), "index " + std::to_string(index) + " is described");
        REQUIRE(std::memcmp(&p, &preset, sizeof p) == 0,
                "index " + std::to_string(index) + " wrote into the record");
    }
    return {};
}

std::string lifecycle(Library& library)
{
    Rig rig(library.makeModule, 64, 44100.0f, 256);
    REQUIRE(rig.valid(), "no instance");
    rig.noise(LEFT_IN, 1, 0.5f);
    rig.noise(RIGHT_IN, 2, 0.5f);
    for (int pin : {LEFT_IN, RIGHT_IN, GATE, SIZE, WIDTH, DAMP, MIX, MODE, SLEEP})
        rig.host.sendPinStatus(pin, pin < 2 ? PIN_STREAMING : PIN_STATIC);
    for (int call = 0; call < 8; ++call) {
        const std::string broken = rig.process(call * 32, 32, true);
        REQUIRE(broken.empty(), broken);
        rig.host.sendPinStatus(SIZE, PIN_ONE_OFF);
    }
    REQUIRE(rig.host.close() == 1, "DISPATCH_CLOSE does not answer 1");
    return {};
}

std::string closeRightAfterMake(Library& library)
{
    for (bool callback : {true, false}) {
        hostkit::Instance instance(library.makeModule, callback);
        REQUIRE(instance.valid(), "no instance");
        REQUIRE(instance.close() == 1, "DISPATCH_CLOSE does not answer 1");
    }
    return {};
}

std::string manyInstances(Library& library)
{
    constexpr int count = 256;
    constexpr int length = 512;
    std::vector<std::unique_ptr<Rig>> rigs;
    for (int i = 0; i < count; ++i) {
        rigs.push_back(std::make_unique<Rig>(library.makeModule, 128, 44100.0f, length));
        REQUIRE(rigs.back()->valid(), "instance " + std::to_string(i) + " was refused");
        rigs.back()->noise(LEFT_IN, static_cast<std::uint32_t>(i), 0.5f);
        rigs.back()->noise(RIGHT_IN, static_cast<std::uint32_t>(i + 1000), 0.5f);
    }
    // Interleaved calls must give each instance what it would give alone.
    for (int block = 0; block < length / 128; ++block)
        for (auto& rig : rigs) {
            const std::string broken = rig->process(block * 128, 128, true);
            REQUIRE(broken.empty(), broken);
        }
    for (int i : {0, 77, 255}) {
        Rig alone(library.makeModule, 128, 44100.0f, length);
        alone.noise(LEFT_IN, static_cast<std::uint32_t>(i), 0.5f);
        alone.noise(RIGHT_IN, static_cast<std::uint32_t>(i + 1000), 0.5f);
        for (int block = 0; block < length / 128; ++block)
            alone.process(block * 128, 128, true);
        REQUIRE(std::memcmp(alone.host.buffer(LEFT_OUT).data(), rigs[i]->host.buffer(LEFT_OUT).data(),
                            length * sizeof(float)) == 0,
                "instance " + std::to_string(i) + " heard its neighbours");
    }
    std::mt19937 order(7);
    std::shuffle(rigs.begin(), rigs.end(), order);
    for (auto& rig : rigs)
        REQUIRE(rig->host.close() == 1, "DISPATCH_CLOSE does not answer 1");
    return {};
}

std::string blockSizes(Library& library)
{
    for (std::int32_t size : {0, 1, 2, 3, 17, 64, 2027, 4096}) {
        const std::size_t length = static_cast<std::size_t>(std::max(size, 1)) * 3;
        Rig rig(library.makeModule, size, 44100.0f, length);
        REQUIRE(rig.valid(), "no instance");
        rig.noise(LEFT_IN, 3, 0.5f);
        rig.noise(RIGHT_IN, 4, 0.5f);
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
            rig.noise(LEFT_IN, random(), 0.5f);
            rig.noise(RIGHT_IN, random(), 0.5f);
            const auto start = static_cast<std::int32_t>(random() % 4096);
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
    for (int pin : {LEFT_OUT, RIGHT_OUT})
        for (float sample : rig.host.buffer(pin)) {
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
    for (float rate : {8000.0f, 11025.0f, 22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f,
                       96000.0f, 176400.0f, 192000.0f, 44100.5f, 47999.99f, 8000.25f}) {
        Rig rig(library.makeModule, 512, rate, 2048);
        REQUIRE(rig.valid(), "no instance");
        for (int call = 0; call < 4; ++call) {
            rig.noise(LEFT_IN, static_cast<std::uint32_t>(call), 0.9f);
            rig.noise(RIGHT_IN, static_cast<std::uint32_t>(call + 9), 0.9f);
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
    const float values[] = {nan, inf, -inf, 1e30f, -1e30f, 0.0f, 0.5f, -0.5f, 1e-40f, 3.0f, -0.2f};
    const std::int16_t items[] = {-32768, -1, 0, 1, 2, 3, 32767};
    std::mt19937 random(5);
    for (int round = 0; round < 40; ++round) {
        Rig rig(library.makeModule, 256, 44100.0f, 1024);
        REQUIRE(rig.valid(), "no instance");
        for (int pin = 0; pin < pinTotal; ++pin)
            rig.host.connected[pin] = random() % 2 == 0;
        for (int call = 0; call < 12; ++call) {
            for (int pin : {GATE, SIZE, WIDTH, DAMP, MIX})
                rig.fillInput(pin, values[random() % 11]);
            rig.host.setList(MODE, items[random() % 7]);
            rig.host.setList(SLEEP, items[random() % 7]);
            if (random() % 3 == 0)
                rig.host.sendPinStatus(static_cast<std::int32_t>(random() % 11), static_cast<std::int32_t>(random() % 3));
            rig.noise(LEFT_IN, random(), 0.9f);
            rig.noise(RIGHT_IN, random(), 0.9f);
            const std::string broken = rig.process((call % 4) * 256, 256, false);
            REQUIRE(broken.empty(), broken);
            const std::string problem = outputProblem(rig);
            REQUIRE(problem.empty(), problem);
        }
    }
    return {};
}

// Runs an instance into the end of its wind-down: a dry-only mix, a short
// burst, then silence, at a low rate so the hang time passes quickly.
std::string windDown(Rig& rig, bool sleep)
{
    rig.host.setList(SLEEP, sleep ? 1 : 0);
    rig.fillInput(MIX, -0.49999997f);
    rig.noise(LEFT_IN, 1, 0.5f);
    rig.process(0, 64, true);
    rig.fillInput(LEFT_IN, 0.0f);
    for (int call = 0; call < 200 && rig.sleepRequests == 0 && rig.life() != Life::idleWatching;
         ++call) {
        const std::string broken = rig.process(0, 64, rig.life() != Life::idleWatching);
        if (!broken.empty())
            return broken;
    }
    if (sleep && rig.sleepRequests == 0)
        return "no sleep request after the input fell silent";
    if (!sleep && rig.life() != Life::idleWatching)
        return "no idle watching after the input fell silent";
    for (float sample : rig.host.buffer(LEFT_OUT))
        if (sample != 0.0f)
            return "the last block before sleeping was not silent";
    return {};
}

std::string sleepHonesty(Library& library)
{
    {
        Rig rig(library.makeModule, 64, 8000.0f, 64);
        REQUIRE(rig.valid(), "no instance");
        const std::string broken = windDown(rig, true);
        REQUIRE(broken.empty(), "sleep: " + broken);
        const std::size_t asked = rig.sleepRequests;
        const std::string again = rig.process(0, 64, true);
        REQUIRE(again.empty(), "asleep: " + again);
        REQUIRE(rig.sleepRequests > asked, "a quiet call after sleeping does not ask again");
    }
    // Idle watching: nothing written, right input and controls ignored, and
    // no trace of them once the left input wakes the instance.
    Rig watched(library.makeModule, 64, 8000.0f, 64), twin(library.makeModule, 64, 8000.0f, 64);
    REQUIRE(watched.valid() && twin.valid(), "no instance");
    for (Rig* rig : {&watched, &twin}) {
        const std::string broken = windDown(*rig, false);
        REQUIRE(broken.empty(), "idle: " + broken);
    }
    watched.noise(RIGHT_IN, 9, 0.9f);
    watched.fillInput(LEFT_IN, -0.5f);
    for (int call = 0; call < 5; ++call) {
        const std::string broken = watched.process(0, 64, false);
        REQUIRE(broken.empty(), "idle: " + broken);
        for (float sample : watched.host.buffer(LEFT_OUT))
            REQUIRE(isTag(sample), "idle watching wrote the outputs");
        REQUIRE(watched.life() == Life::idleWatching, "woke without a left-input sample above 1e-8");
    }
    for (Rig* rig : {&watched, &twin}) {
        rig->fillInput(RIGHT_IN, 0.0f);
        rig->fillInput(LEFT_IN, 0.0f);
        rig->host.buffer(LEFT_IN)[40] = 0.25f;
        const std::string broken = rig->process(0, 64, true);
        REQUIRE(broken.empty(), "waking: " + broken);
        REQUIRE(rig->life() == Life::running, "a left-input sample above 1e-8 did not wake it");
    }
    for (int call = 0; call < 40; ++call)
        for (Rig* rig : {&watched, &twin})
            rig->process(0, 64, true);
    REQUIRE(std::memcmp(watched.host.buffer(LEFT_OUT).data(), twin.host.buffer(LEFT_OUT).data(),
                        64 * sizeof(float)) == 0,
            "idle watching computed with the input it should only scan");
    return {};
}

std::string fpControlState(Library& library)
{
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
    REQUIRE((broken = unchanged("makeModule or open")).empty(), broken);
    const float controls[] = {0.5f, nan, 1e30f, -0.5f, 0.0f};
    for (int call = 0; call < 16; ++call) {
        rig.noise(LEFT_IN, static_cast<std::uint32_t>(call), call % 5 == 0 ? 1e-30f : 0.5f);
        rig.fillInput(MIX, controls[call % 5]);
        rig.host.setList(MODE, static_cast<std::int16_t>(call % 3));
        rig.fillInput(GATE, call % 2 ? 1.0f : 0.0f);
        rig.process((call % 8) * 128, 128, false);
        REQUIRE((broken = unchanged("a process call")).empty(), broken);
        rig.host.sendPinStatus(call % 11, call % 3);
        REQUIRE((broken = unchanged("a pin status event")).empty(), broken);
    }
    PinProperties p{};
    rig.host.describePin(3, p);
    rig.host.dispatch(DISPATCH_GET_PROCESS_FUNCTION);
    rig.host.dispatch(DISPATCH_NOTIFY, 3);
    REQUIRE((broken = unchanged("a dispatcher request")).empty(), broken);
    rig.host.close();
    return unchanged("DISPATCH_CLOSE");
}

} // namespace

const std::vector<Check>& allChecks()
{
    static const std::vector<Check> checks = {
        {"description", description},
        {"record words", recordWords},
        {"refused instances", refusals},
        {"pin table", pinTable},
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
