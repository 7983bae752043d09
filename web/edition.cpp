// The web edition's live instance: the module, compiled in, hosted through
// its boundary by the host side's driver as every host of ours hosts it,
// behind a few plain functions that the page's script calls, with the
// module's pins for the page's controls. The audio thread calls run() and
// the setters, which allocate nothing. Offline renders are offline.cpp's;
// the live instance takes its controls from the same settings object.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <emscripten/emscripten.h>

#include "module_hosts/comma_list.h"
#include "module_hosts/life_names.h"
#include "module_hosts/module_instance.h"
#include "module_hosts/pin_set_roles.h"
#include "host/exports.h"
#include "page_settings.h"

namespace {

using namespace vesk;

// What the page shows of the instance's life: a stage as every host of ours
// names it, or asleep (put aside by the host side).
constexpr std::int32_t LIFE_ASLEEP = -1;

class Edition : private driver::Observer {
public:
    bool open(float sampleRate, std::int32_t blockSize, std::int32_t longestCall, bool monoInput)
    {
        driver.reset();
        refusal = driver::Refusal::none;
        names = hosts::ProcessFunctionNames();
        current = hosts::Life::running;
        hosts::InstanceSettings settings;
        settings.sampleRate = sampleRate;
        settings.blockSize = blockSize;
        settings.longestCall = longestCall;
        settings.monoInput = monoInput;
        settings.observer = this;
        driver = hosts::openInstance(getModuleProperties, makeModule, settings, &refusal);
        if (driver != nullptr && !buffers.connect(*driver)) {
            driver.reset();
            refusal = driver::Refusal::noMemory;
        }
        return driver != nullptr;
    }

    float* buffer(std::int32_t pin) const { return driver != nullptr ? buffers[pin] : nullptr; }

    // At most the longest call: the buffers hold no more.
    void run(std::int32_t count)
    {
        if (driver != nullptr)
            driver->run(count < driver->longestCall() ? count : driver->longestCall());
    }

    driver::Driver* instance() const { return driver.get(); }
    // Why the last open failed, in words.
    const char* refusalText() const { return driver::describe(refusal); }

    std::int32_t life() const
    {
        if (driver != nullptr && driver->asleep())
            return LIFE_ASLEEP;
        return static_cast<std::int32_t>(current);
    }

private:
    void processFunctionChanged(ProcessEntry now) override { current = names.nameOf(now); }
    // The page shows the stages of the life; asleep is the host side's.
    void sleepRequested() override {}

    std::unique_ptr<driver::Driver> driver;
    hosts::SignalBuffers buffers;
    driver::Refusal refusal = driver::Refusal::none;
    hosts::ProcessFunctionNames names;
    hosts::Life current = hosts::Life::running;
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

// A list pin's items, as its list text names them; none for another pin.
std::vector<std::string> itemsOf(std::int32_t pin)
{
    if (described(pin) == nullptr || described(pin)->kind != PinKind::list)
        return {};
    return hosts::commaItems(textOr(described(pin)->listText));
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

// The settings object's controls and lists on the live instance, and its
// Gate at `gateVolts`: what the page has set, as a render would start.
EMSCRIPTEN_KEEPALIVE void veskLiveApply(double gateVolts)
{
    if (edition.instance() == nullptr)
        return;
    hosts::setPins(*edition.instance(), web::pageSettings());
    edition.instance()->setControl(PIN_GATE, static_cast<float>(gateVolts));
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

// The instance's life now, for veskLifeWords.
EMSCRIPTEN_KEEPALIVE std::int32_t veskLife()
{
    return edition.life();
}
EMSCRIPTEN_KEEPALIVE const char* veskLifeWords(std::int32_t life)
{
    static std::string words;
    words = life == LIFE_ASLEEP ? "asleep" : hosts::describe(static_cast<hosts::Life>(life));
    return words.c_str();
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
// A list pin's items: how many, and each by its number (empty past the
// last), so that the page reads them as the tools do.
EMSCRIPTEN_KEEPALIVE std::int32_t veskPinItemCount(std::int32_t pin)
{
    return static_cast<std::int32_t>(itemsOf(pin).size());
}
EMSCRIPTEN_KEEPALIVE const char* veskPinItem(std::int32_t pin, std::int32_t item)
{
    static std::string named;
    const std::vector<std::string> items = itemsOf(pin);
    named = item >= 0 && item < static_cast<std::int32_t>(items.size()) ? items[static_cast<std::size_t>(item)] : "";
    return named.c_str();
}
// What the pin does, in words; empty when the module says nothing.
EMSCRIPTEN_KEEPALIVE const char* veskPinComment(std::int32_t pin)
{
    return described(pin) != nullptr ? textOr(described(pin)->comment) : "";
}
// Whether the pin is a list, whose items veskPinItem gives.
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
