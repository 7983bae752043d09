#pragma once

// A small stand-in for the modular host: it loads a module library through its
// two exports, creates instances, answers every host request (logging each),
// hands out pin buffers and drives process calls and events as the real host
// does.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/boundary.h"

namespace vesk::hostkit {

// A module library opened through its two exports only.
class Library {
public:
    // Null (with a reason in `error`) when the file cannot be loaded or lacks
    // either export. On Linux a child process first does all a tool needs
    // of it (load, both exports, the module's properties, one module made,
    // opened and closed, then `rehearsal` with the library, then unload);
    // its crash or exit there is the reason.
    static std::unique_ptr<Library> open(const std::string& path, std::string* error,
                                         const std::function<void(Library&)>& rehearsal = {});
    // What a tool does when the system's loader crashes on a damaged file,
    // where the load cannot be tried in a child process first (Windows):
    // `report` is given the reason, as `error` would be, and the process
    // then ends with `exitCode`. Without it such a crash is the system's.
    static void whenLoadingCrashes(void (*report)(const std::string& error), int exitCode);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    GetModulePropertiesFunction getModuleProperties = nullptr;
    MakeModuleFunction makeModule = nullptr;

private:
    Library() = default;
    // The trial in a child: empty when the library is fit to load here, else
    // the reason. `rehearse` is the child's part: it says each step done on
    // `pipe`, and ends.
    static std::string trial(const std::string& path, const std::function<void(Library&)>& rehearsal);
    [[noreturn]] static void rehearse(const std::string& path, int pipe,
                                      const std::function<void(Library&)>& rehearsal);
    void* handle = nullptr;
};

// The samples of one pin buffer that a process call may touch.
class SampleSpan {
public:
    SampleSpan(float* first, std::size_t count) : first(first), count(count) {}
    float& operator[](std::size_t i) const { return first[i]; }
    float* data() const { return first; }
    std::size_t size() const { return count; }
    float* begin() const { return first; }
    float* end() const { return first + count; }

private:
    float* first;
    std::size_t count;
};

// The most pins this host answers for: the room its connection and buffer
// answers have, and the most that the validator checks.
constexpr std::int32_t maxPins = 64;

// Fills the guard zones around every pin buffer; a tagged NaN no module computes.
constexpr std::uint32_t guardPattern = 0x7FC0DEADu;

// One request the instance made of the host.
struct HostRequest {
    std::int32_t opcode;
    std::int32_t a;
    std::int32_t b;
    intptr_t c;
    std::int32_t d;
    // For HOST_PROCESS_FUNCTION_CHANGED: processEntry when the host heard of it.
    ProcessEntry processEntry;
};

// One instance, driven as the host would drive it.
class Instance {
public:
    // Creates the instance with makeModule(0, 1, callback, hostData); valid()
    // is false when the library refused. With `withCallback` false the
    // instance gets a null callback.
    explicit Instance(MakeModuleFunction makeModule, bool withCallback = true);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool valid() const { return record != nullptr; }
    ModuleRecord* moduleRecord() const { return record; }

    intptr_t dispatch(std::int32_t opcode, std::int32_t a = 0, std::int32_t b = 0,
                      void* c = nullptr, float d = 0.0f);
    void setSampleRate(float rate) { dispatch(DISPATCH_SET_SAMPLE_RATE, 0, 0, nullptr, rate); }
    void setBlockSize(std::int32_t size) { dispatch(DISPATCH_SET_BLOCK_SIZE, 0, size); }
    bool describePin(std::int32_t index, PinProperties& properties);

    // Asks for descriptions 0, 1, ... until refused (or `limit` of them),
    // remembers every pin's variable address and data type, and gives each
    // audio pin a buffer of `bufferLength` samples filled with 0, between two
    // guard zones of `guardLength` samples filled with guardPattern.
    void describePins(std::size_t bufferLength, std::int32_t limit = INT32_MAX,
                      std::size_t guardLength = 0);
    // DISPATCH_OPEN.
    void open() { dispatch(DISPATCH_OPEN); }
    // DISPATCH_CLOSE; the instance is gone afterwards.
    intptr_t close();

    // The buffer of an audio pin (by description index).
    SampleSpan buffer(std::int32_t pin);
    // True while both guard zones of the pin's buffer keep their pattern.
    bool guardsIntact(std::int32_t pin) const;
    void fill(std::int32_t pin, float value);
    void setList(std::int32_t pin, std::int16_t item) { pins.at(pin).listItem = item; }
    const PinProperties& pinProperties(std::int32_t pin) const { return pins.at(pin).properties; }
    std::size_t describedPins() const { return pins.size(); }

    // Stores every pin's value at its variable address, then calls the
    // process entry read afresh from the record.
    void process(std::int32_t start, std::int32_t count);
    // Calls the process entry without storing pin values first.
    void processRaw(std::int32_t start, std::int32_t count);

    void sendEvent(std::int32_t type, std::int32_t param1, std::int32_t param2, intptr_t extra,
                   std::int32_t timeStamp = 0);
    void sendPinStatus(std::int32_t pin, std::int32_t status)
    {
        sendEvent(EVENT_PIN_STATUS, status, 0, pin);
    }

    ProcessEntry processEntry() const { return record->processEntry; }

    // Host answers. The pin count, as a host learns it: the number of pins
    // describePins found (0 before), unless set.
    std::int32_t pinCount = -1;
    std::vector<bool> connected = std::vector<bool>(maxPins, true);
    intptr_t sampleClock = 0;
    intptr_t sampleClockStep = 0; // added to sampleClock after every answer
    std::vector<intptr_t> pinBufferAnswers = std::vector<intptr_t>(maxPins, 0);

    // Every request the instance made, in order.
    std::vector<HostRequest> log;
    std::size_t countRequests(std::int32_t opcode) const;

private:
    struct PinSlot {
        PinProperties properties{};
        std::vector<float> storage; // guard, samples, guard
        std::size_t guard = 0;
        std::int16_t listItem = 0;
    };

    static intptr_t VESK_CDECL callback(ModuleRecord* record, std::int32_t opcode, std::int32_t a,
                                        std::int32_t b, intptr_t c, std::int32_t d);
    intptr_t answer(ModuleRecord* caller, std::int32_t opcode, std::int32_t a, std::int32_t b,
                    intptr_t c, std::int32_t d);
    void storePinValues();

    ModuleRecord* record = nullptr;
    std::vector<PinSlot> pins;
};

} // namespace vesk::hostkit
