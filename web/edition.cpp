// The web edition's instance: the module, compiled in, hosted through its
// boundary by the host side's driver as every host of ours hosts it, behind a
// few plain functions that the page's script calls. The page owns one
// instance per WebAssembly instance; its audio thread calls run() and the
// setters, which allocate nothing.
#include <cstdint>
#include <memory>

#include <emscripten/emscripten.h>

#include "module_hosts/pin_set_roles.h"
#include "host/exports.h"

namespace {

using namespace vesk;

// What the page shows of the instance's life.
enum Life : std::int32_t { LIFE_RUNNING, LIFE_WINDING_DOWN, LIFE_IDLE_WATCHING, LIFE_ASLEEP };

class Edition : private driver::Observer {
public:
    bool open(float sampleRate, std::int32_t blockSize, std::int32_t longestCall, bool monoInput)
    {
        driver.reset();
        refusal = driver::Refusal::none;
        seen = 0;
        asked = false;
        if (longestCall <= 0 || longestCall > driver::Driver::maxCall) {
            refusal = driver::Refusal::pastLimit;
            return false;
        }
        longest = longestCall;
        driver::Settings settings;
        settings.sampleRate = sampleRate;
        settings.blockSize = blockSize;
        settings.longestCall = longestCall;
        settings.unconnected = monoInput ? std::uint64_t{1} << PIN_RIGHT_IN : 0;
        settings.observer = this;
        for (auto& buffer : buffers) {
            buffer.reset(new (std::nothrow) float[static_cast<std::size_t>(longestCall)]());
            if (buffer == nullptr) {
                refusal = driver::Refusal::noMemory;
                return false;
            }
        }
        driver = driver::Driver::open(getModuleProperties, makeModule, hosts::pinSetRoles.of, PIN_SET_SIZE,
                                      settings, &refusal);
        if (driver == nullptr)
            return false;
        for (int pin : {PIN_LEFT_IN, PIN_RIGHT_IN, PIN_LEFT_OUT, PIN_RIGHT_OUT})
            driver->connect(pin, buffers[pin].get());
        return true;
    }

    float* buffer(std::int32_t pin) const
    {
        return pin >= PIN_LEFT_IN && pin <= PIN_RIGHT_OUT ? buffers[pin].get() : nullptr;
    }

    // At most the longest call: the buffers hold no more.
    void run(std::int32_t count)
    {
        asked = false;
        stopped = false;
        if (driver != nullptr)
            driver->run(count < longest ? count : longest);
    }

    driver::Driver* instance() const { return driver.get(); }
    // Why the last open failed, in words.
    const char* refusalText() const { return driver::describe(refusal); }

    Life life() const
    {
        if (driver != nullptr && driver->asleep())
            return LIFE_ASLEEP;
        return current;
    }
    bool askedForSleep() const { return asked; }
    // Whether the instance stopped computing during the last run: it began
    // idle watching, or it sleeps.
    bool stoppedInRun() const { return stopped || (driver != nullptr && driver->asleep()); }

private:
    // This module's life leads from running to winding down, and only from
    // there to idle watching: the order of first sight names its process
    // functions.
    void processFunctionChanged(ProcessEntry now) override
    {
        std::int32_t index = 0;
        while (index < seen && entries[index] != now)
            ++index;
        if (index == seen && seen < 3)
            entries[seen++] = now;
        current = static_cast<Life>(index < 3 ? index : LIFE_RUNNING);
        stopped = stopped || current == LIFE_IDLE_WATCHING;
    }
    void sleepRequested() override { asked = true; }

    std::unique_ptr<driver::Driver> driver;
    std::unique_ptr<float[]> buffers[4]; // L In, R In, L Out, R Out
    ProcessEntry entries[3] = {};
    driver::Refusal refusal = driver::Refusal::none;
    std::int32_t seen = 0;
    std::int32_t longest = 0;
    Life current = LIFE_RUNNING;
    bool asked = false;
    bool stopped = false;
};

Edition edition;

const PinDescription* described(std::int32_t pin)
{
    return pin >= 0 && pin < PIN_SET_SIZE ? &pinSet[pin] : nullptr;
}

const char* textOr(const char* text)
{
    return text != nullptr ? text : "";
}

} // namespace

extern "C" {

// Opens a fresh instance; 0 when the module refuses.
EMSCRIPTEN_KEEPALIVE std::int32_t veskOpen(float sampleRate, std::int32_t blockSize, std::int32_t longestCall,
                                           std::int32_t monoInput)
{
    return edition.open(sampleRate, blockSize, longestCall, monoInput != 0) ? 1 : 0;
}

// Why the last veskOpen returned 0, in words for the user.
EMSCRIPTEN_KEEPALIVE const char* veskRefusal()
{
    return edition.refusalText();
}

// A signal pin's buffer in the module's memory, as long as the longest call.
EMSCRIPTEN_KEEPALIVE float* veskBuffer(std::int32_t pin)
{
    return edition.buffer(pin);
}

EMSCRIPTEN_KEEPALIVE void veskSetControl(std::int32_t pin, float volts)
{
    if (edition.instance() != nullptr)
        edition.instance()->setControl(pin, volts);
}

EMSCRIPTEN_KEEPALIVE void veskSetList(std::int32_t pin, std::int32_t item)
{
    if (edition.instance() != nullptr)
        edition.instance()->setList(pin, static_cast<std::int16_t>(item));
}

// Runs `count` frames of the buffers, at most the longest call.
EMSCRIPTEN_KEEPALIVE void veskRun(std::int32_t count)
{
    edition.run(count);
}

// 0 running, 1 winding down, 2 idle watching, 3 asleep.
EMSCRIPTEN_KEEPALIVE std::int32_t veskLife()
{
    return edition.life();
}

// Whether the last run asked for sleep.
EMSCRIPTEN_KEEPALIVE std::int32_t veskAskedForSleep()
{
    return edition.askedForSleep() ? 1 : 0;
}

// Whether the last run saw the instance stop computing.
EMSCRIPTEN_KEEPALIVE std::int32_t veskStopped()
{
    return edition.stoppedInRun() ? 1 : 0;
}

// The pins, for the page's controls: name, range and default, read from the
// module's pin set.
EMSCRIPTEN_KEEPALIVE std::int32_t veskPinCount()
{
    return PIN_SET_SIZE;
}
EMSCRIPTEN_KEEPALIVE const char* veskPinName(std::int32_t pin)
{
    return described(pin) != nullptr ? described(pin)->name : "";
}
EMSCRIPTEN_KEEPALIVE const char* veskPinDefault(std::int32_t pin)
{
    return described(pin) != nullptr ? textOr(described(pin)->defaultText) : "";
}
EMSCRIPTEN_KEEPALIVE const char* veskPinList(std::int32_t pin)
{
    return described(pin) != nullptr ? textOr(described(pin)->listText) : "";
}
// What the pin does, in words; empty when the module says nothing.
EMSCRIPTEN_KEEPALIVE const char* veskPinComment(std::int32_t pin)
{
    return described(pin) != nullptr ? textOr(described(pin)->comment) : "";
}
// Whether the pin is a list, whose items veskPinList gives (a control's
// list text is its range's).
EMSCRIPTEN_KEEPALIVE std::int32_t veskPinIsList(std::int32_t pin)
{
    return described(pin) != nullptr && described(pin)->kind == PinKind::list ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE float veskPinLow(std::int32_t pin)
{
    return described(pin) != nullptr ? described(pin)->lowVolts : 0.0f;
}
EMSCRIPTEN_KEEPALIVE float veskPinHigh(std::int32_t pin)
{
    return described(pin) != nullptr ? described(pin)->highVolts : 0.0f;
}
EMSCRIPTEN_KEEPALIVE const char* veskPinSymbol(std::int32_t pin)
{
    return described(pin) != nullptr ? described(pin)->symbol : "";
}
}
