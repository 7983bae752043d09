#include "reverb_module.h"

#include <array>
#include <cstring>
#include <new>

#include "host/module_factory.h"
#include "open_settings.h"

namespace vesk {

namespace {

// The parameters that update() reads, as bits: 0 and -0 give other
// coefficients, and a NaN that stays is no change.
using UpdateInputs = std::array<std::uint32_t, 5>;

std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

UpdateInputs updateInputsOf(const Reverberator& engine)
{
    return {bitsOf(engine.roomSize), bitsOf(engine.damp), bitsOf(engine.wet), bitsOf(engine.width),
            bitsOf(engine.mode)};
}

} // namespace

ModuleBase* createModuleInstance(HostCallback callback, intptr_t hostData)
{
    return new (std::nothrow) ReverbModule(callback, hostData);
}

ReverbModule::ReverbModule(HostCallback callback, intptr_t hostData)
    : ModuleBase(callback, hostData)
{
}

ReverbModule::~ReverbModule() = default;

void ReverbModule::open()
{
    ModuleBase::open();
    setProcessFunction(processFunction(processBlockEntry));
    openBlockSize = usableBlockSize(getBlockSize());
    inverseBlockSize = 1.0f / static_cast<float>(openBlockSize);
    hangSamples = hangSamplesFor(getSampleRate());
}

void VESK_HOST_ENTRY ReverbModule::processBlockEntry(void* instance, std::int32_t start,
                                                     std::int32_t count)
{
    static_cast<ReverbModule*>(static_cast<ModuleBase*>(instance))->processBlock(start, count);
}

void VESK_HOST_ENTRY ReverbModule::processWindDownEntry(void* instance, std::int32_t start,
                                                        std::int32_t count)
{
    static_cast<ReverbModule*>(static_cast<ModuleBase*>(instance))->processWindDown(start, count);
}

void VESK_HOST_ENTRY ReverbModule::processIdleWatchEntry(void* instance, std::int32_t start,
                                                         std::int32_t count)
{
    static_cast<ReverbModule*>(static_cast<ModuleBase*>(instance))->processIdleWatch(start, count);
}

bool ReverbModule::buffersReady() const
{
    return gateIn != nullptr && leftIn != nullptr && rightIn != nullptr && leftOut != nullptr &&
           rightOut != nullptr && sizeIn != nullptr && widthIn != nullptr && dampIn != nullptr &&
           mixIn != nullptr;
}

void ReverbModule::processBlock(std::int32_t start, std::int32_t count)
{
    // A host that never supplied a buffer gets nothing done rather than a crash.
    if (!buffersReady())
        return;
    if (count < 0)
        count = 0;

    const float* rightInput = monoInput != 0 ? leftIn : rightIn;

    // An empty call owns no sample at `start`, so it reads no control: the
    // parameters stay as they are and only the activity step runs.
    if (count > 0) {
        if (mixIn[start] <= -0.5f) {
            bypass(rightInput, start, count);
            return;
        }
        // Since every write of these is followed by update(), they hold what
        // the last update() read; and update() derives every coefficient from
        // them alone. So one update() once all are set leaves exactly what one
        // after each write would, and none is needed while no bit of them moves.
        const UpdateInputs before = updateInputsOf(reverb);
        const float mix = mapControls(start);
        applyMode(start, mix);
        if (updateInputsOf(reverb) != before)
            reverb.update();
    }

    reverb.process(leftIn + start, rightInput + start, leftOut + start, rightOut + start, count);
    trackActivity(start, count);
}

void ReverbModule::bypass(const float* rightInput, std::int32_t start, std::int32_t count)
{
    // Copied as bits: no arithmetic may quiet a NaN payload or flush a subnormal.
    for (std::int32_t i = start; i < start + count; ++i) {
        std::memcpy(&leftOut[i], &leftIn[i], sizeof(float));
        std::memcpy(&rightOut[i], &rightInput[i], sizeof(float));
    }
    if (!reverbMuted) {
        reverb.mute();
        reverbMuted = true;
    }
}

} // namespace vesk
