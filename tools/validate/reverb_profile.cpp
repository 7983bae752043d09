// The Vesk-Reverb profile: this module's own promises, beyond what any module
// library owes its host. The names, flags, version line, pin table and pin
// indices written here are an independent statement of what the module must
// be, the oracle the module's own pin set is checked against: they are not
// taken from the module's sources on purpose.
#include <cstring>
#include <string>

#include "checks.h"
#include "rig.h"

namespace vesk::validate {

namespace {

using hostkit::Library;

// A condition that fails returns its message from the enclosing function, so a check stops at its
// first broken promise and later lines may rely on the earlier ones.
#define REQUIRE VESK_REQUIRE

// The values are description indices, 0 to 10, in the order of pinTable's rows. windDown takes
// SLEEP + 1 as the pin count, so SLEEP has to stay last.
enum Pin { LEFT_IN, RIGHT_IN, LEFT_OUT, RIGHT_OUT, GATE, SIZE, WIDTH, DAMP, MIX, MODE, SLEEP };

// The module's names, its fixed flags and code, and the about text's first
// line, whose version text is the module's own and not the release's.
std::string description(Library& library)
{
    // The fill gives the reserved word a known non-zero value, so a module that clears the whole
    // record is caught like one that stores something there.
    ModuleProperties props;
    std::memset(&props, 0x5A, sizeof props);
    const ModuleProperties preset = props;
    REQUIRE(library.getModuleProperties(0, &props) == 1, "type 0 is not described");
    REQUIRE(props.reserved == preset.reserved, "the word at offset 16, the host's, was written");
    REQUIRE(props.firstName && std::strcmp(props.firstName, "Vesk-Reverb") == 0, "first name");
    // The trailing space is part of the name: strcmp fails a module that trims it.
    REQUIRE(props.secondName && std::strcmp(props.secondName, "Morlain SE Reverb ") == 0,
            "second name");
    REQUIRE(props.moduleFlags == 0x240, "module flags are not 0x240");
    REQUIRE(props.moduleCode == 2210, "module code is not 2210");
    REQUIRE(props.aboutText != nullptr, "no about text");
    // The newline belongs to the comparison, so a longer version such as v1.3.50 does not pass as
    // v1.3.5.
    const std::string versionLine = "Vesk-Reverb module v1.3.5\n";
    REQUIRE(std::strncmp(props.aboutText, versionLine.c_str(), versionLine.size()) == 0,
            "the about text does not start with the version line");
    // A copy, because the last comparison needs the characters as they were before an instance
    // came and went; the pointer alone could not show an edit in place.
    const std::string about = props.aboutText;
    REQUIRE(about.size() > versionLine.size(), "no attribution follows the version line");
    REQUIRE(about.size() < 512, "the about text is 512 characters or more");
    {
        // The instance lives only inside these braces, so it is gone before the module is
        // described again.
        hostkit::Instance instance(library.makeModule);
    }
    ModuleProperties again{};
    REQUIRE(library.getModuleProperties(0, &again) == 1, "type 0 is not described again");
    REQUIRE(again.aboutText == props.aboutText, "the about text is not one text for the library's lifetime");
    REQUIRE(about == props.aboutText, "the about text changed once an instance closed");
    return {};
}

// Describes each pin into a patterned record and compares it with the table, then asks for indices
// that have no pin. The pattern tells a field the module left alone from one it set to null or
// zero.
std::string pinTable(Library& library)
{
    // A null text or flags of -1 means the module must leave that field unwritten, not that it
    // must write null or -1.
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
    void* fields[11] = {};
    for (int i = 0; i < 11; ++i) {
        const Row& row = table[i];
        const std::string pin = std::string("pin ") + std::to_string(i) + " (" + row.name + "): ";
        // Each pin starts from the pattern again, so a value left by the previous pin cannot pass
        // for this one's.
        PinProperties p = preset;
        REQUIRE(instance.describePin(i, p), pin + "not described");
        REQUIRE(same(p.name, row.name), pin + "name");
        REQUIRE(p.direction == row.direction, pin + "direction");
        REQUIRE(p.dataType == row.dataType, pin + "data type");
        // "L Out" has no default text, so its pointer must still hold the 0xA5 pattern; even
        // writing null there fails. "Size" has one, so its characters are compared with "5".
        REQUIRE(row.defaultText ? same(p.defaultText, row.defaultText) : p.defaultText == preset.defaultText,
                pin + "default text");
        REQUIRE(row.listText ? same(p.listText, row.listText) : p.listText == preset.listText,
                pin + "list text");
        REQUIRE(row.flags >= 0 ? p.flags == row.flags : p.flags == preset.flags, pin + "flags");
        REQUIRE(p.variableAddress != nullptr, pin + "no variable address");
        fields[i] = p.variableAddress;
        // Two pins with one address would overwrite each other's value. Comparing with the earlier
        // pins alone covers every pair by the last row.
        for (int j = 0; j < i; ++j)
            REQUIRE(fields[j] != fields[i], pin + "shares its field with pin " + std::to_string(j));
        REQUIRE(p.reserved == preset.reserved, pin + "reserved word written");
    }
    // The first index past the table, a negative one and the largest 32-bit one: each must be
    // refused with the record's bytes unchanged.
    for (std::int32_t index : {11, -1, 0x7FFFFFFF}) {
        PinProperties p = preset;
        REQUIRE(!instance.describePin(index, p), "index " + std::to_string(index) + " is described");
        REQUIRE(std::memcmp(&p, &preset, sizeof p) == 0,
                "index " + std::to_string(index) + " wrote into the record");
    }
    return {};
}

// Runs an instance into the end of its wind-down: a dry-only mix, a short
// burst, then silence, at a low rate so the hang time passes quickly.
std::string windDown(Rig& rig, bool sleep)
{
    // The indices below are this module's own, so with another pin count they could name the wrong
    // buffers or none.
    if (rig.host.pinCount != SLEEP + 1)
        return "the module does not have this module's eleven pins";
    rig.host.setList(SLEEP, sleep ? 1 : 0);
    rig.fillInput(MIX, -0.49999997f);
    rig.noise(LEFT_IN, 1, 0.5f);
    rig.process(0, 64, true);
    rig.fillInput(LEFT_IN, 0.0f);
    // At most 200 blocks of 64 samples, 12800 in all or 1.6 seconds at the callers' 8000 Hz. A
    // module that never winds down therefore fails below instead of looping for good.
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
    // An unwritten sample still holds the tag, a NaN, which differs from zero and so counts as not
    // silent.
    for (float sample : rig.host.buffer(LEFT_OUT))
        if (sample != 0.0f)
            return "the last block before sleeping was not silent";
    return {};
}

// Checks both settings of the sleep pin: first the request to sleep, then idle watching, where a
// disturbed instance must end up bit for bit like an undisturbed twin.
std::string sleepAndIdleWatching(Library& library)
{
    {
        Rig rig(library.makeModule, 64, 8000.0f, 64);
        REQUIRE(rig.valid(), "no instance");
        const std::string broken = windDown(rig, true);
        REQUIRE(broken.empty(), "sleep: " + broken);
        // The count already includes the requests made while winding down, so only a rise shows
        // that this call asked again.
        const std::size_t asked = rig.sleepRequests;
        const std::string again = rig.process(0, 64, true);
        REQUIRE(again.empty(), "asleep: " + again);
        REQUIRE(rig.sleepRequests > asked, "a quiet call after sleeping does not ask again");
    }
    // Idle watching: nothing written, right input and controls ignored, and
    // no trace of them once the left input wakes the instance.
    Rig watched(library.makeModule, 64, 8000.0f, 64), twin(library.makeModule, 64, 8000.0f, 64);
    // Both rigs get the same settings and the same noise seed from windDown, so what sets them
    // apart later is the input that watched alone receives.
    REQUIRE(watched.valid() && twin.valid(), "no instance");
    for (Rig* rig : {&watched, &twin}) {
        const std::string broken = windDown(*rig, false);
        REQUIRE(broken.empty(), "idle: " + broken);
    }
    watched.noise(RIGHT_IN, 9, 0.9f);
    // Large but negative: the waking threshold is on the signed value, so a module that tests the
    // magnitude wakes here and fails.
    watched.fillInput(LEFT_IN, -0.5f);
    for (int call = 0; call < 5; ++call) {
        // The call itself accepts unwritten outputs here; the loop after it demands them, by
        // looking for the tag in each sample of the left output.
        const std::string broken = watched.process(0, 64, false);
        REQUIRE(broken.empty(), "idle: " + broken);
        for (float sample : watched.host.buffer(LEFT_OUT))
            REQUIRE(isTag(sample), "idle watching wrote the outputs");
        REQUIRE(watched.life() == Life::idleWatching, "woke without a left-input sample above 1e-8");
    }
    for (Rig* rig : {&watched, &twin}) {
        rig->fillInput(RIGHT_IN, 0.0f);
        rig->fillInput(LEFT_IN, 0.0f);
        // The pulse sits inside the block, and the call must still write all 64 samples, including
        // the 40 before it.
        rig->host.buffer(LEFT_IN)[40] = 0.25f;
        const std::string broken = rig->process(0, 64, true);
        REQUIRE(broken.empty(), "waking: " + broken);
        REQUIRE(rig->life() == Life::running, "a left-input sample above 1e-8 did not wake it");
    }
    // The input buffers are not refilled, so the pulse at sample 40 returns in each of these
    // blocks. After 2560 samples, a difference in the state the two kept can still show in the
    // last block.
    for (int call = 0; call < 40; ++call)
        for (Rig* rig : {&watched, &twin})
            rig->process(0, 64, true);
    REQUIRE(std::memcmp(watched.host.buffer(LEFT_OUT).data(), twin.host.buffer(LEFT_OUT).data(),
                        64 * sizeof(float)) == 0,
            "idle watching computed with the input it should only scan");
    return {};
}

} // namespace

// The list is built on the first call and lasts until the program ends, so main can keep a pointer
// to an entry. An entry's name must equal the module's first name to be chosen without --profile,
// and its checks run in this order after the generic ones.
const std::vector<Profile>& profiles()
{
    static const std::vector<Profile> all = {
        {"Vesk-Reverb",
         {
             {"description", description},
             {"pin table", pinTable},
             {"sleep and idle watching", sleepAndIdleWatching},
         }},
    };
    return all;
}

} // namespace vesk::validate
