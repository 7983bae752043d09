#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module_hosts/life_names.h"
#include "tools/hostkit/hostkit.h"

namespace vesk::validate {

// Outputs are pre-filled with this tagged NaN so unwritten samples show.
constexpr std::uint32_t unwrittenTag = 0x7FC0BEEFu;
bool isTag(float sample);
bool isSubnormal(float sample);

// The most pins a module may describe: a description index past it is
// taken as the end of the descriptions.
constexpr std::int32_t pinLimit = hostkit::maxPins;

// Life states as the host learns of them: by the order in which the module's
// process functions are first announced (running, winding down, idle watching).
using hosts::Life;

// One instance with guarded buffers, opened the way the host opens it: its
// pins found through describePin, the host answering their number, every
// input at the default its description gives.
class Rig {
public:
    Rig(MakeModuleFunction make, std::int32_t blockSize, float sampleRate, std::size_t length,
        std::size_t guard = 64);

    bool valid() const { return host.valid() && !audioInputs.empty() && !audioOutputs.empty(); }

    // One process call with every promise checked: inputs untouched, nothing
    // written outside the call's stretch or into a guard zone, and (when
    // `mustWrite`) every sample of the stretch written. Answers what broke,
    // or nothing.
    std::string process(std::int32_t start, std::int32_t count, bool mustWrite);

    void fillInput(int pin, float value) { host.fill(pin, value); }
    void noise(int pin, std::uint32_t seed, float level);
    // The signal inputs: the first two audio inputs (one, if there is one).
    std::vector<int> signalInputs() const;
    // The other audio inputs, which carry control values.
    std::vector<int> controlInputs() const;
    // Whether every sample of every output is zero.
    bool outputsSilent();

    Life life() const { return current; }
    std::size_t sleepRequests = 0;
    hostkit::Instance host;
    // Description indices by kind.
    std::vector<int> audioInputs, audioOutputs, lists;

private:
    void follow();
    hosts::ProcessFunctionNames names;
    Life current = Life::other; // until open announces its first
};

} // namespace vesk::validate
