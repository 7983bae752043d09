#pragma once

#include <cstdint>

#include "boundary.h"
#include "pin.h"

namespace vesk {

inline ProcessFunction processFunction(ProcessEntry code)
{
    return ProcessFunction{code, 0, 0, 0};
}

// Equal when the code addresses match and, unless both are null, the other
// three words match too.
bool sameProcessFunction(const ProcessFunction& a, const ProcessFunction& b);

void VESK_HOST_ENTRY processNone(void* instance, std::int32_t start, std::int32_t count);

// Base of every module instance: owns the host-visible ModuleRecord, turns
// dispatcher requests and events into virtual operations, owns the Pins and
// the current process function. The virtual operations are declared in a
// fixed order, the module's table of operations, which module classes
// override but never reorder.
class ModuleBase {
public:
    ModuleBase(HostCallback callback, intptr_t hostData);
    virtual ~ModuleBase();
    ModuleBase(const ModuleBase&) = delete;
    ModuleBase& operator=(const ModuleBase&) = delete;

    virtual void onPinStatusChange(Pin& pin);
    virtual void handleEvent(const HostEvent* event);
    virtual intptr_t dispatch(std::int32_t opcode, std::int32_t a, std::int32_t b, void* c,
                              float d);
    virtual void open();
    virtual void close();
    virtual void reservedHook(std::int32_t, std::int32_t);
    virtual void setSampleRate(float sampleRate);
    virtual void setBlockSize(std::int32_t blockSize);
    virtual float getSampleRate();
    virtual std::int32_t getBlockSize();
    virtual bool describePin(std::int32_t index, PinProperties* properties);
    virtual bool reservedQueryA(std::int32_t);
    virtual bool reservedQueryB(std::int32_t);
    virtual void onNotify();
    virtual void onNotifyValue(std::int32_t value);
    virtual void onDataEvent(std::int32_t timeStamp, std::int32_t value, std::uint16_t data);
    virtual void onRequest(std::int32_t b, std::int32_t a, void* c);

    ModuleRecord* moduleRecord() { return &record; }

    // Every request to the host goes through here; without a callback it is 0.
    intptr_t callHost(std::int32_t opcode, std::int32_t a = 0, std::int32_t b = 0,
                      intptr_t c = 0, std::int32_t d = 0);

    // Installs `next` and tells the host, but only when it really changes.
    void setProcessFunction(const ProcessFunction& next);

    const ProcessFunction& currentProcessFunction() const { return currentProcess; }

    // The pin with this host index, or null when there is none.
    Pin* pinAt(intptr_t index) const;
    std::int32_t pinCount() const;

private:
    friend struct ModuleBaseLayout;
    void releasePins();

    HostCallback hostCallback;
    ModuleRecord record;
    Pin* pins = nullptr;
    ProcessFunction currentProcess;
};

} // namespace vesk
