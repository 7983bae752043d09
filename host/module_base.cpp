/*
 * Carries calls between the host's plain C boundary and a module instance. The constructor fills
 * the embedded record with entry points, which find the instance again through its object pointer
 * and hand over to dispatch or handleEvent. Requests to the host go the other way, through
 * callHost. The process function is held twice, in currentProcess and in the record, and the two
 * must change together. The short methods at the end are plain defaults, with sample rate and
 * block size kept in the record itself.
 */
#include "module_base.h"

#include <cstring>

namespace vesk {

namespace {

// One block for the whole library: its content is that of the instance asked last.
ProcessFunctionInfo processFunctionInfo;

intptr_t VESK_HOST_ENTRY dispatcherEntry(ModuleRecord* record, std::int32_t opcode,
                                         std::int32_t a, std::int32_t b, void* c, float d)
{
    return static_cast<ModuleBase*>(record->object)->dispatch(opcode, a, b, c, d);
}

void VESK_HOST_ENTRY eventEntry(void* instance, const HostEvent* event)
{
    static_cast<ModuleBase*>(instance)->handleEvent(event);
}

} // namespace

void VESK_HOST_ENTRY processNone(void*, std::int32_t, std::int32_t) {}

bool sameProcessFunction(const ProcessFunction& a, const ProcessFunction& b)
{
    if (a.code != b.code)
        return false;
    return a.code == nullptr ||
           (a.adjustment == b.adjustment && a.word2 == b.word2 && a.word3 == b.word3);
}

ModuleBase::ModuleBase(HostCallback callback, intptr_t hostData) : hostCallback(callback)
{
    std::memset(&record, 0, sizeof record);
    record.headerA = 8;
    record.headerB = 1;
    record.hostData = hostData;
    // Stored as a ModuleBase pointer because the entries cast it straight back to that type from
    // void.
    record.object = this;
    record.dispatcherEntry = dispatcherEntry;
    // A callable placeholder, so a host that processes before a module sets its own function gets
    // a call that does nothing, not a jump to null.
    record.processEntry = processNone;
    record.eventEntry = eventEntry;
    record.sampleRate = 44100.0f;
    record.blockSize = 1024;
    currentProcess = processFunction(processNone);
}

ModuleBase::~ModuleBase()
{
    releasePins();
}

intptr_t ModuleBase::callHost(std::int32_t opcode, std::int32_t a, std::int32_t b, intptr_t c,
                              std::int32_t d)
{
    // Without a callback each request answers 0, so HOST_IS_PIN_CONNECTED reads as not connected.
    if (hostCallback == nullptr)
        return 0;
    return hostCallback(&record, opcode, a, b, c, d);
}

void ModuleBase::setProcessFunction(const ProcessFunction& next)
{
    if (sameProcessFunction(next, currentProcess))
        return;
    currentProcess = next;
    // Must precede the callback, since the host may read the new entry from the record while it is
    // being told.
    record.processEntry = next.code;
    callHost(HOST_PROCESS_FUNCTION_CHANGED);
}

intptr_t ModuleBase::dispatch(std::int32_t opcode, std::int32_t a, std::int32_t b, void* c,
                              float d)
{
    switch (opcode) {
    case DISPATCH_OPEN:
        open();
        return 0;
    case DISPATCH_CLOSE:
        close();
        // The record goes with the instance, so nothing may touch either after this.
        delete this;
        return 1;
    case DISPATCH_SET_SAMPLE_RATE:
        setSampleRate(d);
        return 0;
    case DISPATCH_SET_BLOCK_SIZE:
        setBlockSize(b);
        return 0;
    case DISPATCH_GET_PIN_PROPERTIES:
        if (c == nullptr)
            return 0;
        return describePin(a, static_cast<PinProperties*>(c)) ? 1 : 0;
    case DISPATCH_NOTIFY:
        onNotify();
        // A value of 3 reaches both hooks, while 0 or -1 reaches only the first.
        if (a > 0)
            onNotifyValue(a);
        return 0;
    case DISPATCH_REQUEST:
        onRequest(b, a, c);
        return 0;
    case DISPATCH_GET_PROCESS_FUNCTION:
        processFunctionInfo.kind = 1;
        processFunctionInfo.functionSize = static_cast<std::int32_t>(sizeof(ProcessFunction));
        // Points into the instance, so later function changes show through it and it dangles after
        // close.
        processFunctionInfo.currentProcess = &currentProcess;
        processFunctionInfo.reserved = 0;
        return reinterpret_cast<intptr_t>(&processFunctionInfo);
    default:
        return 0;
    }
}

void ModuleBase::onPinStatusChange(Pin&) {}
void ModuleBase::close() {}
void ModuleBase::reservedHook(std::int32_t, std::int32_t) {}
void ModuleBase::setSampleRate(float sampleRate) { record.sampleRate = sampleRate; }
void ModuleBase::setBlockSize(std::int32_t blockSize) { record.blockSize = blockSize; }
float ModuleBase::getSampleRate() { return record.sampleRate; }
std::int32_t ModuleBase::getBlockSize() { return record.blockSize; }
bool ModuleBase::describePin(std::int32_t, PinProperties*) { return false; }
bool ModuleBase::reservedQueryA(std::int32_t) { return false; }
bool ModuleBase::reservedQueryB(std::int32_t) { return false; }
void ModuleBase::onNotify() {}
void ModuleBase::onNotifyValue(std::int32_t) {}
void ModuleBase::onDataEvent(std::int32_t, std::int32_t, std::uint16_t) {}
void ModuleBase::onRequest(std::int32_t, std::int32_t, void*) {}

} // namespace vesk
