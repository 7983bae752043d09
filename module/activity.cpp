// Activity tracking: an instance whose input has stopped changing and whose
// output has died away fades out, stops computing, and then either asks the
// host for sleep or watches its left input for new signal.
#include <initializer_list>
#include <limits>

#include "reverb_module.h"

namespace vesk {

namespace {

// Only "above zero" is ever tested, so holding the count here keeps a long
// quiet life from wrapping it.
constexpr std::int32_t countdownFloor = std::numeric_limits<std::int32_t>::min() / 2;

} // namespace

void ReverbModule::lowerCountdown(std::int32_t count)
{
    // The floor test comes before the subtraction, so countdown itself never wraps; the sum cannot
    // overflow either, because the floor is only half the type's minimum.
    if (countdown < countdownFloor + count)
        countdown = countdownFloor;
    else
        countdown -= count;
}

// Judges a call by its first and last samples alone, so a held input is no change and a one-sample
// call never reports one. In mono the left step counts twice.
bool ReverbModule::inputChanged(std::int32_t start, std::int32_t count) const
{
    if (count <= 0)
        return false;
    const float* right = monoInput != 0 ? leftIn : rightIn;
    const std::int32_t last = start + count - 1;
    const double difference = ((static_cast<double>(leftIn[start]) - leftIn[last]) +
                               static_cast<double>(right[start])) -
                              right[last];
    const double bound = inputChangeBound;
    // A NaN at either end fails both comparisons and so counts as no change.
    return difference > bound || difference < -bound;
}

// Scales the call's finished output in place down to exact zero: with count 4 the factors are
// 0.75, 0.5, 0.25 and 0.
void ReverbModule::fadeOutputs(std::int32_t start, std::int32_t count)
{
    if (count <= 0)
        return;
    const float step = 1.0f / static_cast<float>(count);
    for (std::int32_t i = 0; i < count; ++i) {
        const double factor = static_cast<double>(count - 1 - i) * static_cast<double>(step);
        leftOut[start + i] = static_cast<float>(leftOut[start + i] * factor);
        rightOut[start + i] = static_cast<float>(rightOut[start + i] * factor);
    }
}

// Runs after the engine has processed the call, since the fade works on the samples just written.
void ReverbModule::trackActivity(std::int32_t start, std::int32_t count)
{
    reverbMuted = false;

    if (inputChanged(start, count)) {
        inputActive = true;
        fadedOut = false;
        setProcessFunction(processFunction(processBlockEntry));
        return;
    }
    // The first quiet call only loads the hang time: at 44100 Hz that is 22050 samples, or 221
    // further calls of 100.
    if (inputActive) {
        countdown = hangSamples;
        inputActive = false;
        return;
    }
    // Once faded out, processWindDown does the counting; lowering here too would take each sample
    // twice.
    if (!fadedOut)
        lowerCountdown(count);
    if (countdown > 0 || !reverb.isSilent() || fadedOut)
        return;

    fadeOutputs(start, count);
    fadedOut = true;
    reverb.mute();
    reverbMuted = true;
    countdown = openBlockSize;
    setProcessFunction(processFunction(processWindDownEntry));
}

void ReverbModule::processWindDown(std::int32_t start, std::int32_t count)
{
    if (!buffersReady())
        return;
    // A negative count would raise the countdown below.
    if (count < 0)
        count = 0;

    processBlock(start, count);
    lowerCountdown(count);
    if (countdown > 0)
        return;
    // processBlock may have seen the input change, which clears both flags and reinstates the
    // normal process function; going on would put a sounding instance to sleep.
    if (!reverbMuted && !fadedOut)
        return;
    if (useSleepMode == SLEEP_YES)
        callHost(HOST_REQUEST_SLEEP);
    else
        setProcessFunction(processFunction(processIdleWatchEntry));
}

void ReverbModule::processIdleWatch(std::int32_t start, std::int32_t count)
{
    if (!buffersReady())
        return;
    for (std::int32_t i = start; i < start + count; ++i) {
        if (leftIn[i] > inputChangeBound) {
            setProcessFunction(processFunction(processBlockEntry));
            // Processes the whole call from start, including the samples before the one that woke
            // it.
            processBlock(start, count);
            return;
        }
    }
}

void ReverbModule::onPinStatusChange(Pin& pin)
{
    if (pin.pinIndex == PIN_RIGHT_IN)
        monoInput = callHost(HOST_IS_PIN_CONNECTED, PIN_RIGHT_IN) != 0 ? 0 : 1;

    if (pin.pinIndex == PIN_LEFT_IN && callHost(HOST_IS_PIN_CONNECTED, PIN_LEFT_IN) == 0) {
        // Releasing the freeze first lets the mute really clear the lines.
        reverb.mode = 0.0f;
        // processBlock updates only when a parameter's bits move, so mode must not be left changed
        // without an update.
        reverb.update();
        reverb.mute();
        reverbMuted = true;
    }

    // A tail still sounding keeps the outputs streaming even when neither input is.
    std::int32_t status = (fadedOut || reverbMuted) ? PIN_ONE_OFF : PIN_STREAMING;
    for (std::int32_t input : {PIN_LEFT_IN, PIN_RIGHT_IN}) {
        const Pin* inputPin = pinAt(input);
        if (inputPin != nullptr && inputPin->status == PIN_STREAMING)
            status = PIN_STREAMING;
    }

    for (std::int32_t output : {PIN_LEFT_OUT, PIN_RIGHT_OUT}) {
        const Pin* outputPin = pinAt(output);
        if (outputPin == nullptr)
            continue;
        const intptr_t clock = callHost(HOST_GET_SAMPLE_CLOCK);
        callHost(HOST_SET_OUTPUT_STATUS, outputPin->pinIndex, status, clock);
    }

    if (status == PIN_ONE_OFF) {
        countdown = getBlockSize();
        setProcessFunction(processFunction(processWindDownEntry));
    } else {
        setProcessFunction(processFunction(processBlockEntry));
    }
}

} // namespace vesk
