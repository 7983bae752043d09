// Activity tracking as the host sees it: which process function is current,
// what the outputs hold, and which requests arrive in which order.
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "float_bits.h"
#include "reverb_host.h"

namespace vesk::test {
namespace {

// Drives a module through a simulated host and tells its state by comparing the current process
// entry with these three pointers. A changing input keeps the module running, while unchanged
// calls use up a hang of half the sample rate in samples. When the hang is over and the engine is
// silent, the stop decision fades that call to zero and starts a wind-down of one block size,
// which ends in sleep requests or in idle watching. Both phases count samples, not calls, so the
// expected results depend on the exact lengths and order of the calls before them.
const ProcessEntry running = &ReverbModule::processBlockEntry;
const ProcessEntry windingDown = &ReverbModule::processWindDownEntry;
const ProcessEntry idleWatching = &ReverbModule::processIdleWatchEntry;

// Mix just above the bypass: wet 0 and dry 2, so with the right inputs the
// engine reports silence at once and the hang time alone decides.
constexpr float dryOnly = -0.49999997f;

class Activity : public ::testing::Test {
protected:
    // The buffer length has to cover the longest call made here, the 4096 samples of noise in the
    // freeze test.
    static HostSettings settings(std::int32_t blockSize, float rate, bool callback = true)
    {
        HostSettings s;
        s.blockSize = blockSize;
        s.sampleRate = rate;
        s.bufferLength = 4096;
        s.withCallback = callback;
        return s;
    }

    // One call whose input changes from its first to its last sample.
    static void changingCall(ReverbHost& host, std::int32_t count)
    {
        host.fill(LEFT_IN, 0.0f);
        host.fill(RIGHT_IN, 0.0f);
        // Needs a count of at least 2: with one sample the first and the last are the same, and
        // the call would count as unchanged.
        host.in(LEFT_IN)[count - 1] = 0.5f;
        host.process(0, count);
    }
    // Equal and opposite constant inputs: unchanged, and silent in sum.
    static void quietCall(ReverbHost& host, std::int32_t count)
    {
        host.fill(LEFT_IN, 0.5f);
        host.fill(RIGHT_IN, -0.5f);
        host.process(0, count);
    }

    // With a hang of one sample (rate 2): a change, then quiet calls until
    // the stop decision switches to the wind-down.
    static void windDownQuickly(ReverbHost& host)
    {
        host.fill(MIX, dryOnly);
        changingCall(host, 8);
        quietCall(host, 8);
        quietCall(host, 8);
    }

    // The output status a pin status event reports, sent for a control pin.
    static std::int32_t reportedStatus(ReverbHost& host)
    {
        // Clearing the log first makes the status found below the one this event caused. With
        // several outputs the first one reported is returned, and -1 means that no status was
        // sent.
        host.log.clear();
        host.sendPinStatus(SIZE, PIN_STATIC);
        for (const auto& r : host.log)
            if (r.opcode == HOST_SET_OUTPUT_STATUS)
                return r.b;
        return -1;
    }
};

TEST_F(Activity, ATypicalLifeAt44100WithCallsOf1024)
{
    for (std::int16_t sleep : {1, 0}) {
        ReverbHost host(inProcess(), settings(1024, 44100.0f));
        host.setList(USE_SLEEP_MODE, sleep);
        host.fill(MIX, dryOnly);
        changingCall(host, 1024);
        quietCall(host, 1024); // loads the hang counter with 22050
        // The loading call takes nothing off the hang, so these 21 calls leave 22050 - 21 * 1024 =
        // 546 samples and the module must still be running.
        for (int call = 1; call < 22; ++call) {
            quietCall(host, 1024);
            ASSERT_EQ(host.processEntry(), running) << call;
        }
        host.log.clear();
        quietCall(host, 1024); // 22050 - 22 * 1024 = -478: the stop decision
        EXPECT_EQ(host.processEntry(), windingDown);
        EXPECT_EQ(host.countRequests(HOST_PROCESS_FUNCTION_CHANGED), 1u);
        EXPECT_EQ(host.out(LEFT_OUT)[1023], 0.0f) << "faded out";

        host.log.clear();
        // The stop decision has loaded 1024, and this call of 1024 uses it up exactly, so the
        // sleep setting takes effect here and not one call later.
        quietCall(host, 1024); // the wind-down: one more block size
        if (sleep == 1) {
            EXPECT_EQ(host.processEntry(), windingDown);
            ASSERT_EQ(host.log.size(), 1u);
            EXPECT_EQ(host.log[0].opcode, HOST_REQUEST_SLEEP);
            quietCall(host, 1024);
            EXPECT_EQ(host.countRequests(HOST_REQUEST_SLEEP), 2u) << "asked again on every quiet call";
        } else {
            EXPECT_EQ(host.processEntry(), idleWatching);
            EXPECT_EQ(host.countRequests(HOST_REQUEST_SLEEP), 0u);
        }
    }
}

TEST_F(Activity, TheStopDecisionFadesTheCallToZero)
{
    // Sample i of n is scaled by (n - 1 - i) / n, so the last one reaches exactly zero; for n = 4
    // that is 0.75, 0.5, 0.25, 0. The thirds are rounded to float before being widened, because
    // the outputs are compared for exact equality.
    const struct {
        std::int32_t count;
        std::vector<double> factors;
    } cases[] = {
        {1, {0.0}},
        {2, {0.5, 0.0}},
        {3, {2.0 * double(1.0f / 3.0f), double(1.0f / 3.0f), 0.0}},
        {4, {0.75, 0.5, 0.25, 0.0}},
    };
    for (const auto& c : cases) {
        ReverbHost host(inProcess(), settings(64, 2.0f)); // a hang of one sample
        host.fill(MIX, dryOnly);
        changingCall(host, 8);
        quietCall(host, 8);
        // With a count of 1 the hang goes from 1 to exactly 0, which shows that the stop decision
        // comes at zero and not only below it.
        quietCall(host, c.count);
        ASSERT_EQ(host.processEntry(), windingDown) << c.count;
        for (std::int32_t i = 0; i < c.count; ++i) {
            // Dry level 2 on inputs of +0.5 and -0.5.
            EXPECT_EQ(host.out(LEFT_OUT)[i], static_cast<float>(1.0 * c.factors[i]));
            EXPECT_EQ(host.out(RIGHT_OUT)[i], static_cast<float>(-1.0 * c.factors[i]));
        }
        // An ordinary comparison treats -0 and 0 as equal, so the sign can be checked through the
        // bits alone.
        EXPECT_EQ(bitsOf(host.out(RIGHT_OUT)[c.count - 1]), 0x80000000u) << "a faded negative is -0";
    }
}

// leftMiddle fills the left buffer before its two end samples are set; the right channel has no
// such field because its middle stays at 0.
struct ChangeCase {
    const char* what;
    bool mono;
    std::int32_t count;
    float leftFirst, leftMiddle, leftLast, rightFirst, rightLast;
    bool changed;
};

class InputChange : public Activity, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(InputChange, CountsOnlyTheFirstAndLastSamples)
{
    const ChangeCase& c = GetParam();
    ReverbHost host(inProcess(), settings(64, 44100.0f));
    // The connection flag has to change before the event is sent, since the module asks the host
    // about the connection while handling it.
    if (c.mono) {
        host.connected[RIGHT_IN] = false;
        host.sendPinStatus(RIGHT_IN, PIN_STATIC);
    }
    host.fill(LEFT_IN, c.leftMiddle);
    host.fill(RIGHT_IN, 0.0f);
    // The ends go in after the fill, or it would overwrite them. With a count of 1 both writes hit
    // sample 0 and the later one stays.
    host.in(LEFT_IN)[0] = c.leftFirst;
    host.in(LEFT_IN)[c.count - 1] = c.leftLast;
    host.in(RIGHT_IN)[0] = c.rightFirst;
    host.in(RIGHT_IN)[c.count - 1] = c.rightLast;
    host.process(0, c.count);
    // A fresh instance counts as faded out until its input first changes.
    EXPECT_EQ(reportedStatus(host), c.changed ? PIN_STREAMING : PIN_ONE_OFF) << c.what;
}

// Comparisons with a NaN are false, so a difference that contains one cannot exceed the bound.
const float nan = std::numeric_limits<float>::quiet_NaN();

// The bound is 1e-8 on the summed change of both channels: 6e-9 on the left stays below it in
// stereo, but counted twice in mono it gives 1.2e-8 and passes. Tests are named by index because
// the descriptions hold spaces and commas, which test names may not contain.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputChange,
    ::testing::Values(
        ChangeCase{"stereo, left rises by 6e-9", false, 64, 0.0f, 0.0f, 6e-9f, 0.0f, 0.0f, false},
        ChangeCase{"mono counts the left twice", true, 64, 0.0f, 0.0f, 6e-9f, 0.0f, 0.0f, true},
        ChangeCase{"stereo, left rises by 2e-8", false, 64, 0.0f, 0.0f, 2e-8f, 0.0f, 0.0f, true},
        ChangeCase{"a change of exactly the bound", false, 64, 1e-8f, 0.0f, 0.0f, 0.0f, 0.0f, false},
        ChangeCase{"the right input alone", false, 64, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, true},
        ChangeCase{"first and last equal", false, 64, 0.25f, 0.9f, 0.25f, 0.0f, 0.0f, false},
        ChangeCase{"one sample never changes", false, 1, 0.7f, 0.7f, 0.7f, 0.0f, 0.0f, false},
        ChangeCase{"NaN counts as unchanged", false, 64, nan, 0.0f, 0.5f, 0.0f, 0.0f, false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(Activity, AnEmptyCallCompletesAPendingStopDecision)
{
    ReverbHost host(inProcess(), settings(64, 2.0f));
    host.fill(MIX, dryOnly);
    changingCall(host, 8);
    host.fill(LEFT_IN, 0.5f); // unchanged, but far from silent
    host.fill(RIGHT_IN, 0.5f);
    // The first call loads the hang of 1 and the second already ends it, but the inputs add up to
    // 1 instead of cancelling, so the stop decision stays pending through the rest.
    for (int call = 0; call < 5; ++call)
        host.process(0, 8);
    EXPECT_EQ(host.processEntry(), running);
    host.process(0, 0);
    EXPECT_EQ(host.processEntry(), windingDown);
    host.log.clear();
    host.process(0, 0);
    host.process(0, -7);
    EXPECT_TRUE(host.log.empty()) << "an empty wind-down call leaves the countdown as it was";
}

TEST_F(Activity, IdleWatchingWakesOnlyForAPositiveLeftSample)
{
    ReverbHost host(inProcess(), settings(64, 2.0f));
    host.setList(USE_SLEEP_MODE, 0);
    windDownQuickly(host);
    // The wind-down was loaded with the block size of 64, so one call of 64 finishes it; with
    // sleep mode off that leads to idle watching.
    quietCall(host, 64);
    ASSERT_EQ(host.processEntry(), idleWatching);

    const float marker = 123.0f;
    host.fill(LEFT_OUT, marker);
    host.fill(RIGHT_OUT, marker);
    // A negative left sample and a loud right channel are both present, so a test on magnitude or
    // on the right input would wake the module here.
    host.fill(LEFT_IN, -1.0f);
    host.fill(RIGHT_IN, 1.0f);
    host.in(LEFT_IN)[63] = 1e-8f; // not above the threshold
    host.process(0, 64);
    host.process(0, 0);
    EXPECT_EQ(host.processEntry(), idleWatching);
    EXPECT_EQ(host.out(LEFT_OUT)[0], marker) << "nothing is written while idle";

    host.in(LEFT_IN)[63] = 0.5f; // the last sample qualifies
    host.log.clear();
    host.process(0, 64);
    EXPECT_EQ(host.processEntry(), running);
    EXPECT_EQ(host.countRequests(HOST_PROCESS_FUNCTION_CHANGED), 1u);
    // Left input -1 at dry level 2 gives -2 at sample 0, although the sample that woke the module
    // is the last one.
    EXPECT_EQ(host.out(LEFT_OUT)[0], -2.0f) << "the whole call is processed from its start";
}

TEST_F(Activity, SleepWithoutACallbackStaysInTheWindDown)
{
    ReverbHost host(inProcess(), settings(64, 2.0f, false));
    windDownQuickly(host);
    ASSERT_EQ(host.processEntry(), windingDown);
    for (int call = 0; call < 4; ++call) {
        // The 9 is a marker: reading 1 afterwards, which is 0.5 at dry level 2, proves that the
        // call wrote its output and did not fade it again.
        host.fill(LEFT_OUT, 9.0f);
        quietCall(host, 64);
        EXPECT_EQ(host.processEntry(), windingDown);
        EXPECT_EQ(host.out(LEFT_OUT)[0], 1.0f) << "each call still processes its block";
    }
}

TEST_F(Activity, ABypassedWindDownStillEndsInSleepOrIdleWatching)
{
    for (std::int16_t sleep : {1, 0}) {
        ReverbHost host(inProcess(), settings(64, 2.0f));
        host.setList(USE_SLEEP_MODE, sleep);
        windDownQuickly(host);
        ASSERT_EQ(host.processEntry(), windingDown);
        // Switching to the bypass in mid wind-down must not stop the count: 64 - 32 leaves 32 and
        // no request, and the second call of 32 brings it to zero.
        host.fill(MIX, -0.5f);
        host.log.clear();
        quietCall(host, 32);
        EXPECT_TRUE(host.log.empty());
        quietCall(host, 32);
        if (sleep == 1)
            EXPECT_EQ(host.countRequests(HOST_REQUEST_SLEEP), 1u);
        else
            EXPECT_EQ(host.processEntry(), idleWatching);
    }
}

TEST_F(Activity, APinEventOnAQuietInstanceWindsDownOverTheCurrentBlockSize)
{
    ReverbHost host(inProcess(), settings(1024, 44100.0f));
    // The two calls of 64 below add up to 128. Had the block size of 1024 from opening been used,
    // 896 samples would remain and no sleep request would come.
    host.setBlockSize(128); // the record's block size now, not the one at open
    host.log.clear();
    host.sendPinStatus(SIZE, PIN_ONE_OFF);
    EXPECT_EQ(host.processEntry(), windingDown);
    quietCall(host, 64);
    EXPECT_EQ(host.countRequests(HOST_REQUEST_SLEEP), 0u);
    quietCall(host, 64);
    EXPECT_EQ(host.countRequests(HOST_REQUEST_SLEEP), 1u);
}

TEST_F(Activity, PinEventsAskAndReportInOrder)
{
    ReverbHost host(inProcess(), settings(64, 44100.0f));
    host.sampleClock = 1000;
    // The clock moves on by 7 with each reading, so the stamps 1000 and 1007 show that it is read
    // anew for each output.
    host.sampleClockStep = 7;
    host.connected[RIGHT_IN] = false;
    host.log.clear();
    host.sendPinStatus(RIGHT_IN, PIN_STREAMING);
    const std::vector<std::vector<intptr_t>> expected = {
        {HOST_IS_PIN_CONNECTED, 1, 0, 0, 0},
        {HOST_GET_SAMPLE_CLOCK, 0, 0, 0, 0},
        {HOST_SET_OUTPUT_STATUS, 2, PIN_STREAMING, 1000, 0},
        {HOST_GET_SAMPLE_CLOCK, 0, 0, 0, 0},
        {HOST_SET_OUTPUT_STATUS, 3, PIN_STREAMING, 1007, 0},
    };
    std::vector<std::vector<intptr_t>> seen;
    for (const auto& r : host.log)
        seen.push_back({r.opcode, r.a, r.b, r.c, r.d});
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(host.processEntry(), running);

    host.log.clear();
    host.sendPinStatus(LEFT_IN, PIN_STATIC);
    // The five entries are one connection query and a clock reading plus a status for each of the
    // two outputs; a switch of process function would add a sixth.
    ASSERT_EQ(host.log.size(), 5u) << "still running: no switch to announce";
    EXPECT_EQ(host.log[0].opcode, HOST_IS_PIN_CONNECTED);
    EXPECT_EQ(host.log[0].a, 0);
    EXPECT_EQ(host.log[2].b, PIN_STREAMING) << "R In still streams";
}

TEST_F(Activity, HostsWithFewerThanFourPinsHearOnlyOfThePinsTheyHave)
{
    for (std::int32_t pins : {1, 3}) {
        ReverbHost host(inProcess());
        // Set before open(), so that the instance starts out with this pin count. The outputs are
        // pins 2 and 3: one pin leaves no output to report, and three pins leave just the first.
        host.pinCount = pins;
        host.open();
        host.log.clear();
        host.sendPinStatus(0, PIN_STREAMING);
        std::size_t statuses = host.countRequests(HOST_SET_OUTPUT_STATUS);
        EXPECT_EQ(statuses, pins == 3 ? 1u : 0u);
    }
}

TEST_F(Activity, UnconnectingLInReleasesAFreezeAndClearsTheTail)
{
    ReverbHost host(inProcess(), settings(64, 44100.0f));
    NoiseSource noise(3);
    // Noise is run through first so that the engine's storage has something in it; otherwise the
    // check for zeros below would prove nothing.
    for (int i = 0; i < 4096; ++i)
        host.in(LEFT_IN)[i] = host.in(RIGHT_IN)[i] = noise.next();
    host.process(0, 4096);
    host.setList(MODE, ReverbModule::MODE_FREEZE);
    host.fill(GATE, 1.0f);
    // The gated freeze call has to be processed before L In is unplugged, so that the event meets
    // a freeze in progress.
    host.process(0, 64);
    host.connected[LEFT_IN] = false;
    host.log.clear();
    host.sendPinStatus(LEFT_IN, PIN_STATIC);
    EXPECT_EQ(host.engine().mode, 0.0f);
    for (float sample : host.engine().storage)
        ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(host.log[2].b, PIN_ONE_OFF) << "muted counts as quiet";
    EXPECT_EQ(host.processEntry(), windingDown);
}

TEST_F(Activity, AWindDownFromAPinEventWhileHoldingCountsTwicePerCall)
{
    ReverbHost host(inProcess(), settings(64, 44100.0f));
    host.fill(MIX, dryOnly);
    changingCall(host, 64);
    quietCall(host, 64); // holding: a hang of 22050 has just been loaded
    // Changed after opening on purpose: the pin event loads the new 100, while a later stop
    // decision still loads the 64 from opening.
    host.setBlockSize(100);
    host.connected[LEFT_IN] = false;
    host.sendPinStatus(LEFT_IN, PIN_STATIC); // muted, so quiet: winds down over 100
    ASSERT_EQ(host.processEntry(), windingDown);
    host.log.clear();
    // Hang and wind-down share one counter, so the event's 100 replaces the 22050. As the module
    // is still holding, both phases take the call's length from it.
    quietCall(host, 40); // 100 - 40 - 40 = 20
    EXPECT_EQ(host.countRequests(HOST_REQUEST_SLEEP), 0u);
    // 20 - 64 ends the hang: the stop decision loads 64, and the wind-down at
    // once takes this call's 64 from it.
    quietCall(host, 64);
    // 64 - 64 = 0 brings the request in this same call; a reload with 100 would leave 36 and no
    // request.
    EXPECT_EQ(host.countRequests(HOST_REQUEST_SLEEP), 1u);
}

} // namespace
} // namespace vesk::test
