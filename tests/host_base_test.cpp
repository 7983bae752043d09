// The module base as the host sees it: the record, the dispatcher, process
// function switching, pin creation and events, driven through a host of our
// own with small module classes of the tests' own.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "float_bits.h"
#include "host/module_base.h"
#include "tools/hostkit/hostkit.h"

namespace vesk {
namespace {

using hostkit::Instance;
using test::bitsOf;
using test::floatFromBits;

void VESK_HOST_ENTRY processA(void*, std::int32_t, std::int32_t) {}
void VESK_HOST_ENTRY processB(void*, std::int32_t, std::int32_t) {}

// What the next made module describes: one entry per description index.
std::vector<PinProperties> nextDescriptions;
class ProbeModule;
// makeProbe hands back only a record, so the tests reach the module object through this pointer.
// It is not cleared on destruction and may be followed only while the latest instance lives.
ProbeModule* lastMade = nullptr;
// Kept outside the object so that it can still be read once the module has been destroyed.
bool lastDestroyed = false;

// Records every virtual operation it sees, and describes `nextDescriptions`.
class ProbeModule : public ModuleBase {
public:
    // Copies nextDescriptions, so a test must fill that list before it makes its Instance; later
    // changes do not reach this module.
    ProbeModule(HostCallback callback, intptr_t hostData)
        : ModuleBase(callback, hostData), descriptions(nextDescriptions)
    {
        lastMade = this;
        lastDestroyed = false;
    }
    ~ProbeModule() override { lastDestroyed = true; }

    bool describePin(std::int32_t index, PinProperties* p) override
    {
        // Logged before the range check, so refused indices show up in asked as well. Only three
        // fields are copied below; the others keep whatever the caller had in them.
        asked.push_back(index);
        if (index < 0 || index >= static_cast<std::int32_t>(descriptions.size()))
            return false;
        const PinProperties& d = descriptions[index];
        p->variableAddress = d.variableAddress;
        p->dataType = d.dataType;
        p->flags = d.flags;
        return true;
    }
    void onPinStatusChange(Pin& pin) override
    {
        calls.push_back("status " + std::to_string(pin.pinIndex) + " " + std::to_string(pin.status));
    }
    void onNotify() override { calls.push_back("notify"); }
    void onNotifyValue(std::int32_t v) override
    {
        calls.push_back("notifyValue " + std::to_string(v));
        // A handle for the tests to switch process functions from outside.
        if (v == 1)
            setProcessFunction(processFunction(processA));
        if (v == 2)
            setProcessFunction(processFunction(processB));
        // Shares its code address with value 2 and differs only in the second word, so it shows
        // whether a comparison looks beyond the address.
        if (v == 3)
            setProcessFunction(ProcessFunction{processB, 1, 0, 0});
        if (v == 4)
            setProcessFunction(ProcessFunction{nullptr, 7, 0, 0});
        // Has a null code like value 4 but other words, for the rule that two null functions count
        // as equal.
        if (v == 5)
            setProcessFunction(ProcessFunction{nullptr, 0, 0, 9});
    }
    void onRequest(std::int32_t b, std::int32_t a, void* c) override
    {
        calls.push_back("request " + std::to_string(b) + " " + std::to_string(a));
        requestPointer = c;
    }
    void onDataEvent(std::int32_t timeStamp, std::int32_t value, std::uint16_t data) override
    {
        calls.push_back("data " + std::to_string(timeStamp) + " " + std::to_string(value) + " " +
                        std::to_string(data));
    }

    std::vector<PinProperties> descriptions;
    std::vector<std::int32_t> asked;
    std::vector<std::string> calls;
    void* requestPointer = nullptr;
    float fieldA = 0.0f;
};

// The object is made with new and no owner is kept here; it goes away when the host closes it
// through the dispatcher.
ModuleRecord* VESK_CDECL makeProbe(std::int32_t, std::int32_t, HostCallback callback,
                                   intptr_t hostData)
{
    return (new ProbeModule(callback, hostData))->moduleRecord();
}

PinProperties description(std::int32_t dataType, std::int32_t flags = 0, void* field = nullptr)
{
    PinProperties p{};
    p.variableAddress = field;
    p.dataType = dataType;
    p.flags = flags;
    return p;
}

class HostBoundary : public ::testing::Test {
protected:
    // The list is a global, so without this the descriptions of one test would carry over into the
    // modules of the next.
    void SetUp() override { nextDescriptions.clear(); }
};

TEST_F(HostBoundary, FreshRecordReadsWordByWord)
{
    Instance host(makeProbe);
    host.log.clear();
    const ModuleRecord& r = *host.moduleRecord();
    EXPECT_EQ(r.headerA, 8);
    EXPECT_EQ(r.headerB, 1);
    EXPECT_EQ(r.hostData, reinterpret_cast<intptr_t>(&host));
    // The record holds the address as a ModuleBase, so code that receives this pointer must cast
    // it to ModuleBase before going down to the derived class.
    EXPECT_EQ(r.object, static_cast<ModuleBase*>(lastMade));
    EXPECT_EQ(r.reserved0, 0);
    EXPECT_NE(r.dispatcherEntry, nullptr);
    EXPECT_EQ(r.processEntry, &processNone);
    EXPECT_NE(r.eventEntry, nullptr);
    for (intptr_t word : r.reserved1)
        EXPECT_EQ(word, 0);
    EXPECT_EQ(r.sampleRate, 44100.0f);
    EXPECT_EQ(r.blockSize, 1024);

    host.processRaw(0, 16);
    EXPECT_TRUE(host.log.empty()) << "construction and processNone send nothing";
    EXPECT_EQ(host.close(), 1);
    EXPECT_TRUE(lastDestroyed);
}

TEST_F(HostBoundary, UnnamedOpcodesAnswerZeroAndChangeNothing)
{
    Instance host(makeProbe);
    ModuleRecord before;
    std::memcpy(&before, host.moduleRecord(), sizeof before);
    for (std::int32_t opcode : {4, 5, 7, 9, 10, 11, 14, 100, -1, INT_MIN}) {
        // The snapshot itself is passed as the pointer argument, so a write through it would also
        // make the comparison below fail.
        EXPECT_EQ(host.dispatch(opcode, 1, 2, &before, 3.0f), 0) << opcode;
    }
    EXPECT_EQ(std::memcmp(&before, host.moduleRecord(), sizeof before), 0);
    EXPECT_TRUE(lastMade->calls.empty());
    EXPECT_TRUE(lastMade->asked.empty());
}

TEST_F(HostBoundary, BlockSizeComesFromTheSecondInteger)
{
    Instance host(makeProbe);
    // The 7 is a decoy: had the first integer been taken, the block size would be 7.
    EXPECT_EQ(host.dispatch(DISPATCH_SET_BLOCK_SIZE, 7, 512), 0);
    EXPECT_EQ(host.moduleRecord()->blockSize, 512);
    EXPECT_EQ(lastMade->getBlockSize(), 512);
}

TEST_F(HostBoundary, SampleRateIsKeptBitForBit)
{
    Instance host(makeProbe);
    for (std::uint32_t bits : {0x472C4400u /* 44100 */, 0x472C44E6u, 0x7FA00001u /* NaN payload */,
                               0xFFC00123u, 0x80000000u, 0x7F800000u, 0x00000001u}) {
        EXPECT_EQ(host.dispatch(DISPATCH_SET_SAMPLE_RATE, 0, 0, nullptr, floatFromBits(bits)), 0);
        // Compared as bits, because a NaN differs from itself and -0.0 equals 0.0 when compared as
        // floats.
        EXPECT_EQ(bitsOf(host.moduleRecord()->sampleRate), bits);
        // A float answer travels through x87 on 32-bit x86, which quiets a
        // signalling NaN; the record itself keeps every bit.
        const float answered = lastMade->getSampleRate();
        if (std::isnan(answered))
            EXPECT_TRUE(std::isnan(floatFromBits(bits)));
        else
            EXPECT_EQ(bitsOf(answered), bits);
    }
}

TEST_F(HostBoundary, NotifyAndRequestPassTheirArgumentsInTheDocumentedOrder)
{
    Instance host(makeProbe);
    int marker = 0;
    host.dispatch(DISPATCH_NOTIFY, 0);
    host.dispatch(DISPATCH_NOTIFY, -3);
    host.dispatch(DISPATCH_NOTIFY, 7);
    EXPECT_EQ(host.dispatch(DISPATCH_REQUEST, 1, 2, &marker), 0);
    // Every notification reaches onNotify, but only the positive 7 also reaches onNotifyValue; 0
    // and -3 do not. The request was sent with 1 and 2 and arrives with the second integer first.
    const std::vector<std::string> expected = {"notify", "notify", "notify", "notifyValue 7",
                                               "request 2 1"};
    EXPECT_EQ(lastMade->calls, expected);
    EXPECT_EQ(lastMade->requestPointer, &marker);
}

TEST_F(HostBoundary, ProcessFunctionChangesAreAnnouncedOnceAfterTheSwitch)
{
    Instance host(makeProbe);
    host.log.clear();
    host.dispatch(DISPATCH_NOTIFY, 1); // processA
    host.dispatch(DISPATCH_NOTIFY, 1); // the same again: nothing
    ASSERT_EQ(host.log.size(), 1u);
    const hostkit::HostRequest& change = host.log[0];
    EXPECT_EQ(change.opcode, HOST_PROCESS_FUNCTION_CHANGED);
    EXPECT_EQ(change.a, 0);
    EXPECT_EQ(change.b, 0);
    EXPECT_EQ(change.c, 0);
    EXPECT_EQ(change.d, 0);
    // The log holds processEntry as it was when the request came in, so this fails if the module
    // announces the change before storing the new address.
    EXPECT_EQ(change.processEntry, &processA) << "processEntry holds the new address first";

    host.dispatch(DISPATCH_NOTIFY, 2); // processB
    host.dispatch(DISPATCH_NOTIFY, 3); // same code, another adjustment: a change
    host.dispatch(DISPATCH_NOTIFY, 4); // null code
    host.dispatch(DISPATCH_NOTIFY, 5); // null code, other words: equal
    // Of the six notifications, the first 1 and then 2, 3 and 4 are changes; the repeated 1 and
    // the 5 are not, which makes four.
    EXPECT_EQ(host.countRequests(HOST_PROCESS_FUNCTION_CHANGED), 4u);
    EXPECT_EQ(host.processEntry(), nullptr);
}

TEST_F(HostBoundary, WithoutACallbackSwitchesAreStoredSilently)
{
    // The false leaves the module without a host callback. Its requests then answer 0, so open
    // sees a pin count of 0 and makes no pins.
    Instance host(makeProbe, false);
    host.open();
    EXPECT_EQ(lastMade->pinCount(), 0);
    host.dispatch(DISPATCH_NOTIFY, 2);
    EXPECT_EQ(host.processEntry(), &processB);
    EXPECT_EQ(lastMade->callHost(HOST_GET_PIN_COUNT), 0);
}

TEST_F(HostBoundary, ProcessFunctionBlockIsSharedAndDescribesTheLastAsker)
{
    Instance first(makeProbe);
    ProbeModule* firstModule = lastMade;
    Instance second(makeProbe);
    ProbeModule* secondModule = lastMade;
    second.dispatch(DISPATCH_NOTIFY, 1);

    const auto* a = reinterpret_cast<const ProcessFunctionInfo*>(
        first.dispatch(DISPATCH_GET_PROCESS_FUNCTION));
    // Has to be checked before the second module is asked: both answers are the same block, and
    // the next request overwrites what a points to.
    EXPECT_EQ(a->currentProcess, &firstModule->currentProcessFunction());
    const auto* b = reinterpret_cast<const ProcessFunctionInfo*>(
        second.dispatch(DISPATCH_GET_PROCESS_FUNCTION));
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->kind, 1);
    EXPECT_EQ(b->functionSize, static_cast<std::int32_t>(sizeof(ProcessFunction)));
    EXPECT_EQ(b->currentProcess, &secondModule->currentProcessFunction());
    EXPECT_EQ(b->currentProcess->code, &processA);
    EXPECT_EQ(b->reserved, 0);
}

TEST_F(HostBoundary, PinsAreMadeFromDescriptionsWhenTheCountsMatch)
{
    float fields[11];
    for (int i = 0; i < 11; ++i)
        nextDescriptions.push_back(description(PIN_TYPE_AUDIO, 0, &fields[i]));
    Instance host(makeProbe);
    host.pinCount = 11;
    host.open();
    // Eleven descriptions give twelve questions, because the module asks on until index 11 is
    // refused. Each index is asked just once.
    const std::vector<std::int32_t> asked = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(lastMade->asked, asked);
    ASSERT_EQ(lastMade->pinCount(), 11);
    for (int i = 0; i < 11; ++i) {
        const Pin* pin = lastMade->pinAt(i);
        EXPECT_EQ(pin->valuePointer, &fields[i]);
        EXPECT_EQ(pin->pinIndex, i);
        EXPECT_EQ(pin->owner, lastMade);
        EXPECT_EQ(pin->dataType, PIN_TYPE_AUDIO);
    }
    EXPECT_EQ(host.countRequests(HOST_GET_PIN_BUFFER), 0u) << "a field needs no buffer request";
}

TEST_F(HostBoundary, ExtraPinsStayFreshWithoutRepeat)
{
    float field;
    for (int i = 0; i < 11; ++i)
        nextDescriptions.push_back(description(PIN_TYPE_AUDIO, 0, &field));
    Instance host(makeProbe);
    host.pinCount = 13;
    host.open();
    ASSERT_EQ(lastMade->pinCount(), 13);
    for (int i : {11, 12}) {
        const Pin* pin = lastMade->pinAt(i);
        EXPECT_EQ(pin->valuePointer, nullptr);
        EXPECT_EQ(pin->status, PIN_STATIC);
        EXPECT_EQ(pin->owner, lastMade);
        EXPECT_EQ(pin->pinIndex, i);
    }
    // With 11 descriptions for 13 pins, pins 11 and 12 have none of their own. The flags of
    // description 10 lack auto-repeat, so those pins keep their initial state.
    EXPECT_EQ(lastMade->asked.back(), 10) << "the last accepted description is asked again";
}

TEST_F(HostBoundary, AutoRepeatedAudioPinsAskForTheirOwnBuffers)
{
    nextDescriptions = {description(PIN_TYPE_LIST), description(PIN_TYPE_AUDIO, PIN_FLAG_AUTO_REPEAT)};
    Instance host(makeProbe);
    host.pinCount = 5;
    for (int i = 0; i < 5; ++i)
        host.pinBufferAnswers[i] = 0x1000 + i;
    host.open();
    std::vector<std::int32_t> bufferRequests;
    for (const auto& r : host.log)
        if (r.opcode == HOST_GET_PIN_BUFFER)
            bufferRequests.push_back(r.a);
    // Description 1 repeats for pins 1 to 4, and each of them asks the host for a buffer. Pin 0 is
    // a list pin and asks for none, although it too has no field.
    EXPECT_EQ(bufferRequests, (std::vector<std::int32_t>{1, 2, 3, 4}));
    for (int i = 1; i < 5; ++i) {
        const Pin* pin = lastMade->pinAt(i);
        EXPECT_EQ(pin->dataType, PIN_TYPE_AUDIO);
        EXPECT_EQ(pin->valuePointer, &pin->inlineValue);
        // The host's answer is stored in the pin itself and valuePointer aims at it; pin 3, for
        // instance, holds 0x1003.
        EXPECT_EQ(pin->inlineValue, 0x1000 + i);
    }
    EXPECT_EQ(lastMade->pinAt(0)->valuePointer, &lastMade->pinAt(0)->inlineValue);
}

TEST_F(HostBoundary, SkippedDescriptionsTakeNoPinUnlessKept)
{
    float a, b, c;
    // Three descriptions serve two pins: a goes to pin 0, b is skipped and uses up no pin, and c
    // has the keep flag beside the skip flag and so takes pin 1.
    nextDescriptions = {description(PIN_TYPE_AUDIO, 0, &a),
                        description(PIN_TYPE_AUDIO, PIN_FLAG_SKIP, &b),
                        description(PIN_TYPE_AUDIO, PIN_FLAG_SKIP | PIN_FLAG_KEEP, &c)};
    Instance host(makeProbe);
    host.pinCount = 2;
    host.open();
    EXPECT_EQ(lastMade->pinAt(0)->valuePointer, &a);
    EXPECT_EQ(lastMade->pinAt(1)->valuePointer, &c);
}

TEST_F(HostBoundary, UnusableOrUnallocatablePinCountsLeaveNoPins)
{
    std::vector<std::int32_t> counts = {0, -1, INT_MIN};
    if (sizeof(void*) == 4)
        counts.push_back(INT_MAX); // its byte size would wrap in 32 bits
    for (std::int32_t count : counts) {
        Instance host(makeProbe);
        host.pinCount = count;
        host.open();
        EXPECT_EQ(lastMade->pinCount(), 0) << count;
        // With no pins, even index 0 is out of range, so the event must be dropped without
        // reaching the module.
        host.sendPinStatus(0, PIN_STREAMING);
        EXPECT_TRUE(lastMade->calls.empty());
    }
}

TEST_F(HostBoundary, SecondOpenStartsOverWithFreshPins)
{
    nextDescriptions = {description(PIN_TYPE_VALUE32)};
    Instance host(makeProbe);
    host.pinCount = 1;
    host.open();
    // Moves the pin away from its initial status, so that the check after the second open can tell
    // a new pin from one carried over.
    host.sendPinStatus(0, PIN_STREAMING);
    host.pinCount = 3;
    host.open();
    ASSERT_EQ(lastMade->pinCount(), 3);
    EXPECT_EQ(lastMade->pinAt(0)->status, PIN_STATIC);
}

TEST_F(HostBoundary, OneOffStatusLastsOnlyWhileTheModuleHandlesIt)
{
    nextDescriptions = {description(PIN_TYPE_VALUE32), description(PIN_TYPE_VALUE32)};
    Instance host(makeProbe);
    host.pinCount = 2;
    host.open();
    host.sendPinStatus(1, PIN_ONE_OFF);
    EXPECT_EQ(lastMade->pinAt(1)->status, PIN_STATIC);
    host.sendPinStatus(0, PIN_STREAMING);
    EXPECT_EQ(lastMade->pinAt(0)->status, PIN_STREAMING);
    // Pin 1 is logged with status 1 because it still has the one-off status inside the handler; it
    // is back to static once the event returns. The streaming status of pin 0 stays.
    const std::vector<std::string> expected = {"status 1 1", "status 0 2"};
    EXPECT_EQ(lastMade->calls, expected);
}

TEST_F(HostBoundary, EventsThatNameNothingAreIgnored)
{
    nextDescriptions = {description(PIN_TYPE_VALUE32)};
    Instance host(makeProbe);
    host.sendPinStatus(0, PIN_STREAMING); // before open: no Pins yet
    host.pinCount = 1;
    host.open();
    host.sendPinStatus(1, PIN_STREAMING);
    host.sendPinStatus(-1, PIN_STREAMING);
    host.sendEvent(1, 5, 5, 0);
    host.sendEvent(3, 5, 5, 0);
    host.moduleRecord()->eventEntry(host.moduleRecord()->object, nullptr);
    // Description 0 exists, so the 0 answered here comes from the null pointer and not from the
    // index.
    EXPECT_EQ(host.dispatch(DISPATCH_GET_PIN_PROPERTIES, 0, 0, nullptr), 0);
    EXPECT_TRUE(lastMade->calls.empty());
    EXPECT_EQ(lastMade->pinAt(0)->status, PIN_STATIC);
}

TEST_F(HostBoundary, DataEventsPassOnlyTheLowSixteenBits)
{
    Instance host(makeProbe);
    host.sendEvent(EVENT_DATA, -4, 0x7ABC1234, 0, 99);
    // The low half of 0x7ABC1234 is 0x1234, which is 4660 in decimal. The time stamp 99 is logged
    // first, then the first parameter, -4.
    EXPECT_EQ(lastMade->calls, std::vector<std::string>{"data 99 -4 4660"});
}

ProbeModule* calledBack = nullptr;
void VESK_CDECL callBackOperation(void* instance)
{
    // The event passes the instance as a ModuleBase address in a void pointer, so the cast goes
    // back to that type first and only then down to ProbeModule.
    calledBack = static_cast<ProbeModule*>(static_cast<ModuleBase*>(instance));
}

TEST_F(HostBoundary, CallBackEventsRunTheOperationOnTheInstance)
{
    Instance host(makeProbe);
    host.sendEvent(EVENT_CALL_BACK, 0, 0, reinterpret_cast<intptr_t>(&callBackOperation));
    EXPECT_EQ(calledBack, lastMade);
}

TEST_F(HostBoundary, PinPropertiesComeThroughTheDispatcher)
{
    float field;
    nextDescriptions = {description(PIN_TYPE_AUDIO, 0x200, &field)};
    Instance host(makeProbe);
    PinProperties p;
    // Fills the struct with a known byte, so that a field the module leaves alone can be told from
    // one it set to zero.
    std::memset(&p, 0xAB, sizeof p);
    EXPECT_EQ(host.dispatch(DISPATCH_GET_PIN_PROPERTIES, 0, 0, &p), 1);
    EXPECT_EQ(p.variableAddress, &field);
    EXPECT_EQ(p.flags, 0x200);
    EXPECT_EQ(p.direction, static_cast<std::int32_t>(0xABABABAB)) << "untouched by this module";
    EXPECT_EQ(host.dispatch(DISPATCH_GET_PIN_PROPERTIES, 1, 0, &p), 0);
}

} // namespace
} // namespace vesk
