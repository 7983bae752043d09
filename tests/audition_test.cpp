// The audition tool, run as a user runs it.
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "audition_tool.h"
#include "module_hosts/decay.h"
#include "module_hosts/pin_settings.h"
#include "tools/audition/options.h"

namespace vesk::test {
namespace {

// Renders a file with the tool, then drives the module by hand with the same input and settings,
// and requires both results to agree bit for bit. Anything the tool passes to the module must
// therefore be mirrored here: block size, pin states, controls and tail length.
TEST_F(Audition, RendersWhatTheHostWouldHear)
{
    const std::size_t frames = 5000;
    const std::vector<float> interleaved = noise(frames * 2, 1);
    writeFile(path("in.wav"), 2, interleaved);
    ASSERT_EQ(run({path("in.wav"), path("out.wav"), "--size", "7", "--mix", "1", "--tail", "0.1", "--block", "256"})
                  .code,
              0);
    int channels = 0;
    const std::vector<float> rendered = readFile(path("out.wav"), &channels);
    ASSERT_EQ(channels, 2);

    // The same, driven by hand.
    std::string error;
    auto library = hostkit::Library::open(VESK_LIBRARY_PATH, &error);
    ASSERT_TRUE(library) << error;
    hostkit::Instance host(library->makeModule);
    // The run gives no --rate, so 44100 is the rate the tool must have used. The tail of 4410
    // frames below is 0.1 s at that rate.
    host.setSampleRate(44100.0f);
    host.setBlockSize(256);
    host.describePins(256, 11);
    host.setList(10, 1);
    host.open();
    // Pins 2 and 3 are left out because they are the outputs read back below. The two audio inputs
    // are streaming, and all the others hold a constant value.
    for (int pin : {0, 1, 4, 5, 6, 7, 8, 9, 10})
        host.sendPinStatus(pin, pin < 2 ? PIN_STREAMING : PIN_STATIC);
    // A control is a tenth of its voltage: --size 7 becomes 0.7 and --mix 1 becomes 0.1. Gate,
    // Width and Damp are not on the command line, so these values have to equal the tool's
    // defaults.
    const float controls[] = {0.0f, 0.7f, 0.5f, 0.5f, 0.1f}; // Gate, Size, Width, Damp, Mix
    const std::size_t total = frames + 4410;
    ASSERT_EQ(rendered.size(), total * 2);
    for (std::size_t frame = 0; frame < total; frame += 256) {
        // The total is 5000 + 4410 = 9410 frames, which makes 36 full blocks of 256 and a last one
        // of 194. The module has to be called with that short count too, as the tool does.
        const std::size_t count = std::min<std::size_t>(256, total - frame);
        for (int c = 0; c < 5; ++c)
            host.fill(4 + c, controls[c]);
        for (std::size_t i = 0; i < count; ++i) {
            // Past the end of the input the module is fed zeros, so the tail is what it still
            // plays into silence. The block that holds frame 5000 is part input and part zeros.
            const bool inside = frame + i < frames;
            host.buffer(0)[i] = inside ? interleaved[2 * (frame + i)] : 0.0f;
            host.buffer(1)[i] = inside ? interleaved[2 * (frame + i) + 1] : 0.0f;
        }
        host.process(0, static_cast<std::int32_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            // Comparing bits is stricter than comparing floats: 0.0 and -0.0 differ here, and two
            // equal NaN patterns match.
            ASSERT_EQ(bitsOf(rendered[2 * (frame + i)]), bitsOf(host.buffer(2)[i])) << frame + i;
            ASSERT_EQ(bitsOf(rendered[2 * (frame + i) + 1]), bitsOf(host.buffer(3)[i]));
        }
    }
}

// Renders one signal three ways: as a mono file, as a stereo file with both sides equal, and as a
// stereo file whose right side is zero. The mono result must equal the doubled one and differ from
// the left-only one, so an unconnected right input is not the same as a connected, silent one.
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
    // All three runs share the same options and input length, so the outputs can be compared as
    // whole vectors.
    for (const char* name : {"mono", "doubled", "left"})
        ASSERT_EQ(run({path(std::string(name) + ".wav"), path(std::string(name) + "-out.wav"), "--tail", "0.2"}).code,
                  0);
    const std::vector<float> fromMono = readFile(path("mono-out.wav"));
    EXPECT_EQ(fromMono, readFile(path("doubled-out.wav"))) << "the left input feeds both channels";
    EXPECT_NE(fromMono, readFile(path("left-out.wav")));
}

// The codes group the mistakes: 2 for the command line, 3 for an input that cannot be read, 4 for
// a channel count that is not taken, 5 for an output that may not be written, 6 for a module that
// does not load and 7 for one that refuses.
TEST_F(Audition, EveryBadInputHasItsOwnExitCodeAndLeavesNoOutput)
{
    writeFile(path("in.wav"), 2, noise(200, 3));
    writeFile(path("three.wav"), 3, noise(300, 4));
    // The temporary stream is destroyed at the end of the statement, which closes the file. Its
    // text is on disk before any run starts.
    std::ofstream(path("garbage.wav")) << "not audio at all";
    std::ofstream(path("taken.wav")) << "keep me";
    const struct {
        std::vector<std::string> args;
        int code;
        // The file that must not exist after the run. It is empty where the command names no
        // output, or names one that was there before.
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
        EXPECT_EQ(run(c.args).code, c.code) << c.args.back();
        if (!c.output.empty()) {
            EXPECT_FALSE(exists(path(c.output))) << c.output;
        }
    }
    // Read after the whole table has run, so it covers the refused attempt on taken.wav and every
    // later case as well.
    std::ifstream kept(path("taken.wav"));
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "keep me");
    // The same pair of names succeeds with --force, so the earlier 5 came from the file being
    // there and nothing else. In the table, --force did not help where the output was the input
    // itself.
    EXPECT_EQ(run({path("in.wav"), path("taken.wav"), "--force", "--tail", "0"}).code, 0);
}

// Every number that follows `key` in the report, in order.
std::vector<double> numbersAfter(const std::string& json, const std::string& key)
{
    // The key must match the report's text exactly, spaces included, because the number is read
    // from the character right after it. strtod stops at the first character that is no part of a
    // number and gives 0 if none follows. Without a match the list is empty, which is why callers
    // check its size first.
    std::vector<double> numbers;
    for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1))
        numbers.push_back(std::strtod(json.c_str() + at + key.size(), nullptr));
    return numbers;
}

// Checks the report against itself: the predicted decay must be near 8.3 s, and the T30 measured
// on each channel must lie within 10 percent of that prediction, roughly 7.5 to 9.1 s.
TEST_F(Audition, TheLongestRoomDecaysAsTheMeanCombPredicts)
{
    // No output file is named; the report folder is all this run is asked to write.
    ASSERT_EQ(run({"--impulse", "--size", "12", "--damp", "-1", "--ir-report", path("ir")}).code, 0);
    std::ifstream file(path("ir/ir.json"));
    const std::string json((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::vector<double> theory = numbersAfter(json, "\"theoretical_decay_seconds\": ");
    // The size has to be checked before theory[0] is read, since a missing key gives an empty
    // vector. ASSERT leaves the test at that point, where EXPECT would go on.
    ASSERT_EQ(theory.size(), 1u);
    EXPECT_NEAR(theory[0], 8.3, 0.15);
    const std::vector<double> t30 = numbersAfter(json, "\"T30\": {\"seconds\": ");
    ASSERT_EQ(t30.size(), 2u) << "one per channel";
    for (double seconds : t30)
        EXPECT_NEAR(seconds, theory[0], 0.1 * theory[0]);
}

TEST_F(Audition, TheDemoRendersWithItsReport)
{
    // The test does not make the folder demo. The run has to create it for the report, and the WAV
    // goes into the same folder.
    ASSERT_EQ(run({"--demo", "--ir-report", path("demo"), path("demo/demo.wav")}).code, 0);
    for (const char* file : {"demo/demo.wav", "demo/ir.wav", "demo/ir.json"})
        EXPECT_TRUE(exists(path(file))) << file;
    int channels = 0;
    // The size counts samples over both channels, so the limit of 352800 stands for four seconds
    // of stereo at 44100 Hz.
    EXPECT_GT(readFile(path("demo/demo.wav"), &channels).size(), 4u * 44100 * 2);
    EXPECT_EQ(channels, 2);
}

// What a careful user expects of every file a run might touch: nothing
// replaced without --force, never an input, and --force writing to what the
// name names. Each case runs in a folder of its own holding in.wav and
// whatever the case adds.
TEST_F(Audition, WritesOnlyWhatItIsToldAndWritesItWhereThePathLeads)
{
    const struct {
        const char* what;
        std::vector<std::string> args; // "@" stands for the case's folder
        // Runs after in.wav is written and before the tool starts. It may be null when a case
        // needs nothing more.
        std::function<void(const std::string&)> prepare;
        int code;
        std::function<void(const std::string&)> check;
    } cases[] = {
        {"an existing output is kept", {"@/in.wav", "@/out.wav"},
         [](const std::string& d) { std::ofstream(d + "/out.wav") << "keep"; }, 5,
         [](const std::string& d) { EXPECT_EQ(contentOf(d + "/out.wav"), "keep"); }},
        {"an existing report file is kept, and nothing else of the run is written",
         {"@/in.wav", "@/out.wav", "--ir-report", "@/rep"},
         [](const std::string& d) {
             mkdir((d + "/rep").c_str(), 0777);
             std::ofstream(d + "/rep/ir.json") << "keep";
         },
         5,
         [](const std::string& d) {
             // Of the three files this run would write, only ir.json was there before. The other
             // two must be missing afterwards, so every target has to be checked before the first
             // one is written.
             EXPECT_EQ(contentOf(d + "/rep/ir.json"), "keep");
             EXPECT_FALSE(exists(d + "/rep/ir.wav"));
             EXPECT_FALSE(exists(d + "/out.wav"));
         }},
        {"an input named like a report file is never written, even with --force",
         {"@/ir.wav", "@/wet.wav", "--ir-report", "@", "--force"},
         [](const std::string& d) { std::rename((d + "/in.wav").c_str(), (d + "/ir.wav").c_str()); }, 5,
         [](const std::string& d) {
             // The report goes into the input's own folder, where its ir.wav would land on the
             // input. --force permits replacing files, but not this one.
             EXPECT_TRUE(isWav(d + "/ir.wav"));
             EXPECT_FALSE(exists(d + "/ir.json"));
         }},
        {"an input reached through a link is never written",
         {"@/in.wav", "@/alias.wav", "--force"},
         [](const std::string& d) { symlink("in.wav", (d + "/alias.wav").c_str()); }, 5,
         [](const std::string& d) { EXPECT_TRUE(S_ISLNK(modeOf(d + "/alias.wav"))); }},
        {"the output and a report file cannot be one file", {"@/in.wav", "@/rep/ir.wav", "--ir-report", "@/rep"},
         nullptr, 2, [](const std::string& d) { EXPECT_FALSE(exists(d + "/rep")); }},
        {"a report's second run asks before replacing", {"--impulse", "--ir-report", "@/rep", "--tail", "0"},
         [](const std::string& d) {
             // Only ir.png is there from before, so a single leftover file of a report is enough
             // to stop the run.
             mkdir((d + "/rep").c_str(), 0777);
             std::ofstream(d + "/rep/ir.png") << "keep";
         },
         5, [](const std::string& d) { EXPECT_EQ(contentOf(d + "/rep/ir.png"), "keep"); }},
        {"--force follows a link and replaces its target, keeping the link",
         {"@/in.wav", "@/link.wav", "--force", "--tail", "0"},
         [](const std::string& d) {
             std::ofstream(d + "/target.wav") << "old";
             symlink("target.wav", (d + "/link.wav").c_str());
         },
         0,
         [](const std::string& d) {
             // The link itself must survive, and the next line shows that the WAV reached the file
             // behind it. Writing a new file over the name link.wav would break the first check
             // and leave "old" in the target.
             EXPECT_TRUE(S_ISLNK(modeOf(d + "/link.wav")));
             EXPECT_TRUE(isWav(d + "/target.wav"));
         }},
        {"--force keeps a replaced file's mode", {"@/in.wav", "@/out.wav", "--force", "--tail", "0"},
         [](const std::string& d) {
             std::ofstream(d + "/out.wav") << "old";
             // 0600 is not what a newly created file gets under a common umask such as 022, so an
             // output made afresh without copying the mode would show.
             chmod((d + "/out.wav").c_str(), 0600);
         },
         0,
         [](const std::string& d) {
             EXPECT_TRUE(isWav(d + "/out.wav"));
             // The mask keeps the permission bits and drops those for the file type.
             EXPECT_EQ(modeOf(d + "/out.wav") & 0777, 0600u);
         }},
        {"--force writes into a FIFO, which stays a FIFO", {"@/in.wav", "@/pipe", "--force", "--tail", "0"},
         [](const std::string& d) { mkfifo((d + "/pipe").c_str(), 0644); }, 0,
         [](const std::string& d) { EXPECT_TRUE(S_ISFIFO(modeOf(d + "/pipe"))); }},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Folders are named case1, case2 and so on, so files left by one case cannot change the
        // outcome of the next.
        const std::string folder = path("case" + std::to_string(++number));
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        writeFile(folder + "/in.wav", 2, noise(400, 7));
        // Calling an empty std::function throws std::bad_function_call, so a case without
        // preparation is skipped here.
        if (c.prepare)
            c.prepare(folder);
        std::vector<std::string> args;
        for (std::string arg : c.args) {
            // Only a leading "@" is replaced: "@/rep" becomes the folder plus "/rep", and "@"
            // alone becomes the folder. The argument is copied because the table is const.
            if (arg[0] == '@')
                arg = folder + arg.substr(1);
            args.push_back(arg);
        }
        // A FIFO needs a reader for the writer to get through.
        std::string drained;
        // Stays without a thread in the cases that have no FIFO, and joinable() is then false
        // below. The text it fills is declared before it and must outlive it.
        std::thread reader;
        if (S_ISFIFO(modeOf(folder + "/pipe")))
            reader = std::thread([&] { drained = contentOf(folder + "/pipe"); });
        // EXPECT, not ASSERT, because an early return would destroy a thread that is still
        // joinable, and that ends the whole program.
        EXPECT_EQ(run(args).code, c.code) << contentOf(path(".stderr"));
        if (reader.joinable()) {
            // The join comes before drained is read: until the thread has finished, it may still
            // be writing to that string.
            reader.join();
            EXPECT_EQ(drained.compare(0, 4, "RIFF"), 0) << "the WAV went through the FIFO";
        }
        // One case renames in.wav to ir.wav, so the file is missing here and the code of 5 lets
        // the line pass. That case looks at ir.wav in its own check.
        EXPECT_TRUE(isWav(folder + "/in.wav") || c.code == 5) << "the input is untouched";
        c.check(folder);
    }
}

// A device node made here, in the test's own folder: --force writes to the
// device and leaves the node a device; a full one says why it failed.
TEST_F(Audition, ADeviceIsWrittenToInPlaceNeverReplaced)
{
    writeFile(path("in.wav"), 2, noise(400, 8));
    // On Linux, character device 1:3 is the null device and 1:7 the full one, which fails each
    // write with ENOSPC. Making nodes needs a privilege most accounts lack, so the test is skipped
    // there instead of failing. The second call is not made if the first fails, so errno still
    // belongs to the failing one.
    if (mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        mknod(path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make device nodes here (needs root): " << std::strerror(errno);
    EXPECT_EQ(run({path("in.wav"), path("null"), "--force", "--tail", "0"}).code, 0);
    EXPECT_TRUE(S_ISCHR(modeOf(path("null"))));
    const RunResult full = run({path("in.wav"), path("full"), "--force", "--tail", "0"});
    EXPECT_EQ(full.code, 8);
    // The message must carry the system's own reason, and the node must still be a device after
    // the failed write.
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    EXPECT_TRUE(S_ISCHR(modeOf(path("full"))));
}

// With "-" as the output, the WAV takes standard output and the summary moves to standard error.
// One word of the summary ahead of the audio would spoil the RIFF header checked here.
TEST_F(Audition, StandardOutputTakesTheWavAndTheWordsGoElsewhere)
{
    writeFile(path("in.wav"), 2, noise(400, 9));
    const RunResult piped = run({path("in.wav"), "-", "--tail", "0"});
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.out.compare(0, 4, "RIFF"), 0);
    // The input's 400 samples on two channels are 200 frames, the number expected after "frames
    // in".
    EXPECT_NE(piped.err.find("frames in 200"), std::string::npos) << piped.err;
    EXPECT_FALSE(exists(path("-")));
}

// Each rule for what an output holds, by the name it is given.
TEST_F(Audition, TheFormatFollowsTheName)
{
    writeFile(path("float.wav"), 2, noise(400, 10));
    writeFile(path("short.wav"), 2, noise(400, 11), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The first four rows show the defaults: the extension picks the container in either case of
    // letters, and the sample format follows the input unless --bits says otherwise. FLAC holds no
    // float, so a float input becomes 24-bit there. The last three are refused: an unknown
    // extension, a --format that contradicts the name, and float asked of FLAC.
    const struct {
        std::vector<std::string> args;
        int code;
        int format; // the written file's, when code is 0
    } cases[] = {
        {{path("float.wav"), path("a.flac")}, 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {{path("short.wav"), path("b.flac")}, 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {{path("float.wav"), path("c.AIF")}, 0, SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {{path("short.wav"), path("d.wav"), "--bits", "32f"}, 0, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {{path("float.wav"), path("e.ogg")}, 2, 0},
        {{path("float.wav"), path("f.wav"), "--format", "flac"}, 2, 0},
        {{path("float.wav"), path("g.flac"), "--bits", "32f"}, 2, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--tail", "0"});
        EXPECT_EQ(run(args).code, c.code) << c.args[1] << ": " << contentOf(path(".stderr"));
        if (c.code != 0) {
            // Each row has the output's name second, so args[1] is the file to look for.
            EXPECT_FALSE(exists(c.args[1]));
            continue;
        }
        // libsndfile wants the format field to be zero before a file is opened for reading. The
        // struct is the caller's own and stays valid after sf_close.
        SF_INFO info{};
        SNDFILE* f = sf_open(c.args[1].c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << c.args[1];
        sf_close(f);
        EXPECT_EQ(info.format, c.format) << c.args[1];
    }
}

// A chord that peaks 3 dB below full scale comes out louder than full
// scale; a 16-bit file cannot hold that, and the summary says so.
TEST_F(Audition, ClippingIsReportedAndFloatKeepsTheSamples)
{
    std::vector<float> chord;
    for (int i = 0; i < 44100; ++i) {
        // Three sines of 0.236 each can reach at most 0.708 together, which is 3 dB below full
        // scale. The source itself therefore does not clip when stored as 16-bit.
        const double t = i / 44100.0, v = 0.236 * (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277 * t) +
                                                   std::sin(2 * M_PI * 330 * t));
        chord.insert(chord.end(), {static_cast<float>(v), static_cast<float>(v)});
    }
    // The source is 16-bit so that the first render, which has no --bits, is written as 16-bit too
    // and has to clip.
    writeFile(path("chord.wav"), 2, chord, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const RunResult clipped = run({path("chord.wav"), path("out.wav"), "--size", "9", "--mix", "3", "--tail", "0"});
    ASSERT_EQ(clipped.code, 0) << clipped.err;
    EXPECT_NE(clipped.out.find("clipped in the 16-bit file; --bits 32f"), std::string::npos) << clipped.out;
    const RunResult kept = run({path("chord.wav"), path("out32.wav"), "--size", "9", "--mix", "3", "--tail", "0",
                          "--bits", "32f"});
    ASSERT_EQ(kept.code, 0) << kept.err;
    EXPECT_EQ(kept.out.find("clipped"), std::string::npos) << kept.out;
    float peak = 0.0f;
    for (float v : readFile(path("out32.wav")))
        peak = std::max(peak, std::fabs(v));
    // A peak above 1.0 shows that the render really goes past full scale. Without it, the missing
    // warning in the float run could just mean a quiet result.
    EXPECT_GT(peak, 1.0f) << "the float file holds what was computed";
}

// An automatic tail ends once the outputs have been silent for half a
// second, even where the module never asks for sleep (bypassed).
TEST_F(Audition, ABypassedRenderEndsWithItsInput)
{
    // The 44100 samples on two channels are 22050 frames, half a second. With half a second of
    // silence after them the render has 44100 frames, which is the lower limit below.
    writeFile(path("in.wav"), 2, noise(44100, 12));
    ASSERT_EQ(run({path("in.wav"), path("out.wav"), "--mix", "-5"}).code, 0);
    const std::size_t frames = readFile(path("out.wav")).size() / 2;
    EXPECT_GE(frames, 44100u);
    EXPECT_LE(frames, 44100u + 22050u + 1024u);
}

// What a user is told, and how the run ends, for each mistake.
TEST_F(Audition, MessagesSayWhy)
{
    writeFile(path("in.wav"), 2, noise(400, 13));
    std::ofstream(path("empty.wav")).flush();
    mkdir(path("folder").c_str(), 0777);
    // A command that gives two warnings appears twice, once for each text. The gated row's 23.78 s
    // is 1024 calls of 1024 samples at 44100 Hz: 1048576 / 44100. After "--" everything is a file
    // name, so "--tail 0" behind it makes too many names, while in front of it the option still
    // counts.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string says; // on the error output, or on the output for code 0
    } cases[] = {
        {{"--help"}, 0, "usage: vesk-audition"},
        {{path("folder"), path("o.wav")}, 3, "it is a folder"},
        {{path("empty.wav"), path("o.wav")}, 3, "the file is empty"},
        {{path("missing.wav"), path("o.wav")}, 3, "No such file or directory"},
        {{path("in.wav"), path("nowhere/o.wav")}, 8, "there is no folder"},
        // A control character in a name is escaped: the message stays one line.
        {{path("a\nb.wav"), path("o.wav")}, 3, "cannot read $'" + dir + "/a\\nb.wav': No such file"},
        {{path("in.wav"), path("x\033y/o.wav")}, 8, "there is no folder $'" + dir + "/x\\x1by'"},
        {{path("in.wav"), path("o.wav"), "--rate", "96000"}, 2, "differs from the 44100 Hz"},
        {{path("in.wav"), path("o.wav"), "--size", "50", "--tail", "0"}, 0, "--size 50 is above 9.8 V: using 9.8"},
        {{"--demo", path("gated.wav"), "--mode", "gated", "--gate", "0:10,2.5:0", "--tail", "0"}, 0,
         "the release lasts 1024 calls: 23.78 s at this block size"},
        {{path("in.wav"), path("o.wav"), "--ir-report", ""}, 2, "--ir-report needs a name, not an empty one"},
        {{path("in.wav"), path("o.wav"), "--module", ""}, 2, "--module needs a name, not an empty one"},
        {{path("in.wav"), ""}, 2, "an empty name is no file's name"},
        {{"--", path("in.wav"), path("-dashed.wav"), "--tail", "0"}, 2, "too many file names"},
        {{"--tail", "0", "--", path("in.wav"), path("-dashed.wav")}, 0, "wrote "},
        {{"--impulse", path("o.wav"), "--mode", "freeze", "--gate", "0:12,1:-3", "--tail", "0"}, 0,
         "--gate 12 is above 10 V: using 10"},
        {{"--impulse", path("o.wav"), "--mode", "freeze", "--gate", "0:12,1:-3", "--tail", "0"}, 0,
         "--gate -3 is below 0 V: using 0"},
        {{"--impulse", path("o.wav"), "--gate", "0:5", "--tail", "0"}, 0,
         "--gate does nothing in Normal mode: only Freeze and Gated read the Gate"},
        {{path("in.wav"), "/dev/null", "--tail", "0"}, 0, "wrote /dev/null"},
        {{"--impulse", path("o.wav"), "--rate", "44100.5"}, 2, "--rate takes a whole number from 1000 to 768000 Hz"},
        {{path("in.wav"), path("o.wav"), "--block", "0"}, 2, "--block takes a whole number from 1 to 1048576 samples"},
        {{path("in.wav"), path("o.wav"), "--tail", "4000"}, 2, "--tail takes a number from 0 to 3600 seconds, not '4000' (or auto)"},
        {{path("in.wav"), path("o.wav"), "--block", "64", "--call", "65"}, 2, "--call must not exceed the block size (64)"},
    };
    for (const auto& c : cases) {
        // Many rows share o.wav and do not use --force, so a file left by one row would make the
        // next end with 5. The first unlink finds nothing, and its result is ignored.
        unlink(path("o.wav").c_str());
        const RunResult r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << " " << r.err;
        // Help has to appear on standard output, so only that is searched. For the other rows both
        // streams are joined, as a warning and the summary may be on either.
        const std::string& text = c.code == 0 && c.args[0] == "--help" ? r.out : r.err + r.out;
        EXPECT_NE(text.find(c.says), std::string::npos) << c.says << " in:\n" << text;
    }
}

// One syntax of numbers for every option that takes one: what one refuses,
// all refuse, and each takes a number in any of its spellings.
TEST_F(Audition, EveryOptionReadsNumbersAlike)
{
    // Several of these are numbers to strtod, which takes hexadecimal, leading spaces, inf and
    // nan, and stops quietly at the trailing part of "64e" or "6 4". The options have to be
    // stricter than that function.
    const char* refused[] = {"0x40", " 64", "64 ", "inf", "nan", "1e999", "", "6 4", "--64", ".", "e3", "64e"};
    const struct {
        const char* option;
        const char* format; // the value, with %s for the number
        // Spellings that must be accepted. Only the exit code is checked, not the value that was
        // read.
        std::vector<const char*> spellings;
    } options[] = {
        {"--size", "%s", {"6", "+6", "6.0", "6.", "0.6e1", "60E-1"}},
        {"--block", "%s", {"64", "+64", "64.0", "6.4e1", "640E-1"}},
        {"--call", "%s", {"64", "+64", "64.0", "6.4e1"}},
        {"--tail", "%s", {"1", "+1", "1.0", "0.1e1", ".5"}},
        {"--rate", "%s", {"48000", "+48000", "48000.0", "4.8e4"}},
        {"--gate", "%s:5", {"0", "+0", "0.0", "1e-1", "-0"}},
    };
    for (const auto& o : options) {
        const auto spelled = [&](const char* number) {
            char value[64];
            std::snprintf(value, sizeof value, o.format, number);
            return std::string(value);
        };
        const auto args = [&](const std::string& value) {
            // --force lets each run replace the o.wav of the one before. The block of 4096 leaves
            // room for --call 64, which may not exceed it. In the --block rows the option comes
            // twice, and a bad first value must be refused even though a good one follows.
            std::vector<std::string> all = {"--impulse", path("o.wav"), o.option, value, "--block", "4096", "--force"};
            // --tail is added only where it is not the option under test, so its own value is the
            // one the run uses.
            if (std::string(o.option) != "--tail")
                all.insert(all.end(), {"--tail", "0"});
            return all;
        };
        for (const char* text : refused)
            EXPECT_EQ(run(args(spelled(text))).code, 2) << o.option << " '" << spelled(text) << "'";
        for (const char* text : o.spellings) {
            const RunResult r = run(args(spelled(text)));
            EXPECT_EQ(r.code, 0) << o.option << " '" << spelled(text) << "' " << r.err;
        }
    }
}

audition::Options parsed(std::vector<std::string> args)
{
    args.insert(args.begin(), {"vesk-audition", "--impulse", "o.wav"});
    // The pointers are taken after the insert, which may move the strings. They point into args, a
    // copy owned by this function, so it has to live until the parser returns.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    return audition::parseOptions(static_cast<int>(argv.size()), argv.data());
}

// Without an option each pin is at the pin set's default; the names users
// have today each set their own pin and no other, and refuse in their own
// words.
TEST(Options, TodaysNamesSetTheirPins)
{
    const hosts::PinValues defaults = parsed({}).render.pins;
    for (int pin = 0; pin < PIN_SET_SIZE; ++pin) {
        const char* text = pinSet[pin].defaultText;
        // Pins without a default text are expected at 0. For a list pin the number is the index of
        // the item.
        EXPECT_EQ(defaults.of[pin], text != nullptr ? std::strtod(text, nullptr) : 0.0) << pinSet[pin].name;
    }
    EXPECT_TRUE(parsed({}).render.gate.empty());

    const struct {
        const char* option;
        // List options are given by name and stored by index: normal, freeze and gated are 0, 1
        // and 2, and no and yes are 0 and 1.
        const char* value;
        PinIndex pin;
        double set; // volts, or the item
    } cases[] = {
        {"--size", "7.5", PIN_SIZE, 7.5},    {"--width", "-1e1", PIN_WIDTH, -10.0}, {"--damp", "0", PIN_DAMP, 0.0},
        {"--mix", "-5", PIN_MIX, -5.0},      {"--mode", "normal", PIN_MODE, 0},     {"--mode", "freeze", PIN_MODE, 1},
        {"--mode", "gated", PIN_MODE, 2},    {"--sleep", "no", PIN_USE_SLEEP_MODE, 0},
        {"--sleep", "yes", PIN_USE_SLEEP_MODE, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        // Starts from the defaults and changes one pin, then compares the whole set. An option
        // that also moved another pin would fail here, under that pin's name.
        hosts::PinValues expected = defaults;
        expected[c.pin] = c.set;
        const audition::Options options = parsed({c.option, c.value});
        for (int pin = 0; pin < PIN_SET_SIZE; ++pin)
            EXPECT_EQ(options.render.pins.of[pin], expected.of[pin]) << pinSet[pin].name;
    }
    const audition::Options gated = parsed({"--gate", "0:5,0.5:0"});
    ASSERT_EQ(gated.render.gate.size(), 2u);
    EXPECT_EQ(gated.render.gate[1].seconds, 0.5);

    const struct {
        const char* option;
        const char* value;
        const char* says;
    } refused[] = {
        {"--size", "big", "--size takes a number, not 'big' (see --help)"},
        {"--mode", "loud", "--mode takes normal, freeze, gated (see --help)"},
        {"--sleep", "maybe", "--sleep takes yes, no (see --help)"},
        {"--sleep", "No", "--sleep takes yes, no (see --help)"},
        {"--gate", "1", "--gate: the point '1' is not TIME:VOLTS (see --help)"},
    };
    for (const auto& r : refused) {
        try {
            parsed({r.option, r.value});
            // Reached only if the parser returned normally, so a value that is wrongly accepted is
            // reported instead of passing unseen.
            ADD_FAILURE() << r.option << " " << r.value << " was taken";
        } catch (const audition::Failure& failure) {
            EXPECT_EQ(failure.code, audition::EXIT_USAGE);
            // The whole text is compared, so a change in the parser's wording must be made here
            // too. "No" is in the list because the item names are case-sensitive.
            EXPECT_STREQ(failure.what(), r.says);
        }
    }
}

// Every pin a user sets has its option in the help, with its default.
TEST(Options, TheHelpNamesEveryPinAndItsDefault)
{
    const std::string help = audition::usageText();
    for (const char* line : {"--size V", "room size (default 5)", "--mix V", "dry against wet (default 0;",
                             "--mode normal|freeze|gated", "the mode (default normal)", "--gate T:V[,T:V...]",
                             "--sleep yes|no", "Use Sleep Mode? (default yes)"})
        EXPECT_NE(help.find(line), std::string::npos) << line;
    // The space after the key keeps a longer option that starts with the same letters from
    // counting as a match. A setting added to the table without a line in the help fails here.
    for (const hosts::PinSetting& setting : hosts::pinSettings)
        EXPECT_NE(help.find(std::string("  --") + setting.key + " "), std::string::npos) << setting.key;
}

TEST(DecayFit, RecoversTheDecayTimeOfAnExponential)
{
    const double rate = 1000.0, seconds = 2.0;
    std::vector<float> ir(10000);
    // The amplitude falls by 60 dB, a factor of 1000, in the given two seconds: at i = 2000 the
    // exponent is -3 and the sample is 0.001. That is the decay time the fit has to find.
    for (std::size_t i = 0; i < ir.size(); ++i)
        ir[i] = static_cast<float>(std::pow(10.0, -3.0 * (i / rate) / seconds));
    const auto curve = hosts::energyDecayCurve(ir);
    // The fit sees only the 30 dB between -5 and -35, about one second of this signal, and
    // seconds() must still give the time for 60 dB.
    const auto fit = hosts::fitDecay(curve, rate, -5.0, -35.0);
    // ASSERT, because the next line dereferences the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(fit.has_value());
    EXPECT_NEAR(fit->seconds(), seconds, 0.01);
    // Ten seconds of signal end near -300 dB, so the curve does not get down to -400. A range it
    // does not cover must give no result rather than an extrapolated one.
    EXPECT_FALSE(hosts::fitDecay(curve, rate, -5.0, -400.0).has_value()) << "never that low";
}

} // namespace
} // namespace vesk::test
