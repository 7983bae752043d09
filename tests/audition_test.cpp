// The audition tool, run as a user runs it.
#include <cmath>
#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <sndfile.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "float_bits.h"
#include "tools/audition/decay.h"
#include "tools/hostkit/hostkit.h"

extern char** environ;

namespace vesk::test {
namespace {

int runTool(std::vector<std::string> args)
{
    args.insert(args.begin(), VESK_AUDITION_PATH);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child;
    EXPECT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool exists(const std::string& path)
{
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

class Audition : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vesk-audition-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    static void writeFile(const std::string& file, int channels, const std::vector<float>& frames,
                          int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
    {
        SF_INFO info{};
        info.channels = channels;
        info.samplerate = 44100;
        info.format = format;
        SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_writef_float(f, frames.data(), static_cast<sf_count_t>(frames.size() / channels));
        sf_close(f);
    }
    static std::vector<float> readFile(const std::string& file, int* channels = nullptr)
    {
        SF_INFO info{};
        SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
        EXPECT_NE(f, nullptr);
        if (f == nullptr)
            return {};
        std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
        sf_readf_float(f, frames.data(), info.frames);
        sf_close(f);
        if (channels != nullptr)
            *channels = info.channels;
        return frames;
    }

    std::string dir;
};

std::vector<float> noise(std::size_t samples, std::uint64_t seed)
{
    NoiseSource source(seed);
    std::vector<float> values(samples);
    for (float& v : values)
        v = source.next() * 0.5f;
    return values;
}

TEST_F(Audition, RendersWhatTheHostWouldHear)
{
    const std::size_t frames = 5000;
    const std::vector<float> interleaved = noise(frames * 2, 1);
    writeFile(path("in.wav"), 2, interleaved);
    ASSERT_EQ(runTool({path("in.wav"), path("out.wav"), "--size", "7", "--mix", "1", "--tail",
                       "0.1", "--block", "256"}),
              0);
    int channels = 0;
    const std::vector<float> rendered = readFile(path("out.wav"), &channels);
    ASSERT_EQ(channels, 2);

    // The same, driven by hand.
    std::string error;
    auto library = hostkit::Library::open(VESK_LIBRARY_PATH, &error);
    ASSERT_TRUE(library) << error;
    hostkit::Instance host(library->makeModule);
    host.setSampleRate(44100.0f);
    host.setBlockSize(256);
    host.describePins(256, 11);
    host.setList(10, 1);
    host.open();
    for (int pin : {0, 1, 4, 5, 6, 7, 8, 9, 10})
        host.sendPinStatus(pin, pin < 2 ? PIN_STREAMING : PIN_STATIC);
    const float controls[] = {0.0f, 0.7f, 0.5f, 0.5f, 0.1f}; // Gate, Size, Width, Damp, Mix
    const std::size_t total = frames + 4410;
    ASSERT_EQ(rendered.size(), total * 2);
    for (std::size_t frame = 0; frame < total; frame += 256) {
        const std::size_t count = std::min<std::size_t>(256, total - frame);
        for (int c = 0; c < 5; ++c)
            host.fill(4 + c, controls[c]);
        for (std::size_t i = 0; i < count; ++i) {
            const bool inside = frame + i < frames;
            host.buffer(0)[i] = inside ? interleaved[2 * (frame + i)] : 0.0f;
            host.buffer(1)[i] = inside ? interleaved[2 * (frame + i) + 1] : 0.0f;
        }
        host.process(0, static_cast<std::int32_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(bitsOf(rendered[2 * (frame + i)]), bitsOf(host.buffer(2)[i])) << frame + i;
            ASSERT_EQ(bitsOf(rendered[2 * (frame + i) + 1]), bitsOf(host.buffer(3)[i]));
        }
    }
}

TEST_F(Audition, AMonoFileLeavesRInUnconnected)
{
    const std::vector<float> mono = noise(3000, 2);
    std::vector<float> doubled, leftOnly;
    for (float v : mono) {
        doubled.insert(doubled.end(), {v, v});
        leftOnly.insert(leftOnly.end(), {v, 0.0f});
    }
    writeFile(path("mono.wav"), 1, mono);
    writeFile(path("doubled.wav"), 2, doubled);
    writeFile(path("left.wav"), 2, leftOnly);
    for (const char* name : {"mono", "doubled", "left"})
        ASSERT_EQ(runTool({path(std::string(name) + ".wav"), path(std::string(name) + "-out.wav"),
                           "--tail", "0.2"}),
                  0);
    const std::vector<float> fromMono = readFile(path("mono-out.wav"));
    EXPECT_EQ(fromMono, readFile(path("doubled-out.wav"))) << "the left input feeds both channels";
    EXPECT_NE(fromMono, readFile(path("left-out.wav")));
}

TEST_F(Audition, EveryBadInputHasItsOwnExitCodeAndLeavesNoOutput)
{
    writeFile(path("in.wav"), 2, noise(200, 3));
    writeFile(path("three.wav"), 3, noise(300, 4));
    std::ofstream(path("garbage.wav")) << "not audio at all";
    std::ofstream(path("taken.wav")) << "keep me";
    const struct {
        std::vector<std::string> args;
        int code;
        std::string output;
    } cases[] = {
        {{path("in.wav"), path("o1.wav"), "--size", "big"}, 2, "o1.wav"},
        {{path("in.wav"), path("o2.wav"), "--frobnicate"}, 2, "o2.wav"},
        {{path("in.wav"), path("o3.wav"), "--bits", "12"}, 2, "o3.wav"},
        {{path("in.wav")}, 2, ""},
        {{path("missing.wav"), path("o4.wav")}, 3, "o4.wav"},
        {{path("garbage.wav"), path("o5.wav")}, 3, "o5.wav"},
        {{path("three.wav"), path("o6.wav")}, 4, "o6.wav"},
        {{path("in.wav"), path("taken.wav")}, 5, ""},
        {{path("in.wav"), path("in.wav"), "--force"}, 5, ""},
        {{path("in.wav"), path("o7.wav"), "--module", path("nowhere.so")}, 6, "o7.wav"},
        {{path("in.wav"), path("o8.wav"), "--module", VESK_NOT_A_MODULE_PATH}, 6, "o8.wav"},
        {{path("in.wav"), path("o9.wav"), "--module", VESK_REFUSING_MODULE_PATH}, 7, "o9.wav"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runTool(c.args), c.code) << c.args.back();
        if (!c.output.empty()) {
            EXPECT_FALSE(exists(path(c.output))) << c.output;
        }
    }
    std::ifstream kept(path("taken.wav"));
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "keep me");
    EXPECT_EQ(runTool({path("in.wav"), path("taken.wav"), "--force", "--tail", "0"}), 0);
}

// Every number that follows `key` in the report, in order.
std::vector<double> numbersAfter(const std::string& json, const std::string& key)
{
    std::vector<double> numbers;
    for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1))
        numbers.push_back(std::strtod(json.c_str() + at + key.size(), nullptr));
    return numbers;
}

TEST_F(Audition, TheLongestRoomDecaysAsTheMeanCombPredicts)
{
    ASSERT_EQ(runTool({"--impulse", "--size", "12", "--damp", "-1", "--ir-report", path("ir")}), 0);
    std::ifstream file(path("ir/ir.json"));
    const std::string json((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::vector<double> theory = numbersAfter(json, "\"theoretical_decay_seconds\": ");
    ASSERT_EQ(theory.size(), 1u);
    EXPECT_NEAR(theory[0], 8.3, 0.15);
    const std::vector<double> t30 = numbersAfter(json, "\"T30\": {\"seconds\": ");
    ASSERT_EQ(t30.size(), 2u) << "one per channel";
    for (double seconds : t30)
        EXPECT_NEAR(seconds, theory[0], 0.1 * theory[0]);
}

TEST_F(Audition, TheDemoRendersWithItsReport)
{
    ASSERT_EQ(runTool({"--demo", "--ir-report", path("demo"), path("demo/demo.wav")}), 0);
    for (const char* file : {"demo/demo.wav", "demo/ir.wav", "demo/ir.json"})
        EXPECT_TRUE(exists(path(file))) << file;
    int channels = 0;
    EXPECT_GT(readFile(path("demo/demo.wav"), &channels).size(), 4u * 44100 * 2);
    EXPECT_EQ(channels, 2);
}

TEST(DecayFit, RecoversTheDecayTimeOfAnExponential)
{
    const double rate = 1000.0, seconds = 2.0;
    std::vector<float> ir(10000);
    for (std::size_t i = 0; i < ir.size(); ++i)
        ir[i] = static_cast<float>(std::pow(10.0, -3.0 * (i / rate) / seconds));
    const auto curve = audition::energyDecayCurve(ir);
    const auto fit = audition::fitDecay(curve, rate, -5.0, -35.0);
    ASSERT_TRUE(fit.has_value());
    EXPECT_NEAR(fit->seconds(), seconds, 0.01);
    EXPECT_FALSE(audition::fitDecay(curve, rate, -5.0, -400.0).has_value()) << "never that low";
}

} // namespace
} // namespace vesk::test
