// vesk-audition against what can happen while it runs: input from a pipe at
// any pace and of any kind, a file appearing at the output's name, a second
// run writing the same name, a signal at any moment; and the render the same
// bits, with an exact summary, whatever the source.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <random>
#include <set>
#include <sstream>

#include "audition_tool.h"

namespace vesk::test {
namespace {

// The summary without the output's name, the wall time and the notes (on
// the error output with the summary when the audio goes to standard output).
std::string withoutWallTime(const std::string& summary)
{
    std::istringstream lines(summary);
    std::string line, kept;
    while (std::getline(lines, line))
        if (line.rfind("wall time", 0) != 0 && line.rfind("wrote ", 0) != 0 && line.rfind("vesk-audition:", 0) != 0)
            kept += line + "\n";
    return kept;
}

// Equal sample for sample, bit for bit (NaNs and signed zeros included).
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Whether a run's temporary file is left in `folder`.
bool hasPartFile(const std::string& folder)
{
    for (const std::string& name : entriesOf(folder))
        if (name.find(".part-") != std::string::npos)
            return true;
    return false;
}

// A WAV or FLAC file's bytes, made by libsndfile from interleaved frames.
std::string encoded(int channels, const std::vector<float>& frames, int format, const std::string& scratch)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = 44100;
    info.format = format;
    SNDFILE* f = sf_open(scratch.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (f == nullptr)
        return {};
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_writef_float(f, frames.data(), static_cast<sf_count_t>(frames.size() / static_cast<std::size_t>(channels)));
    sf_close(f);
    const std::string bytes = contentOf(scratch);
    unlink(scratch.c_str());
    return bytes;
}

// A WAV as a program writes it to a pipe: the lengths left open, as sox
// leaves them (0x7ffff000 bytes of data).
std::string withOpenLength(std::string wav)
{
    const auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            wav[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    };
    const std::size_t data = wav.find("data", 12);
    put(4, 0x7ffff000u + static_cast<std::uint32_t>(data));
    put(data + 4, 0x7ffff000u);
    return wav;
}

// One run of the tool whose standard input the test feeds through a pipe,
// so that it can hold the run at any point: its output and error output go
// to files, its environment may add `env`.
class FedRun {
public:
    FedRun(std::vector<std::string> args, const std::string& out, const std::string& err,
           const std::vector<std::string>& env = {})
    {
        args.insert(args.begin(), VESK_AUDITION_PATH);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment(env);
        for (char** e = environ; *e != nullptr; ++e)
            environment.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The run hears the signals as a user's shell would deliver them.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            sigaddset(&defaults, s);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()), 0);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[0]);
        input = ends[1];
    }
    ~FedRun()
    {
        closeInput();
        if (!waited)
            wait();
    }

    void feed(const std::string& bytes)
    {
        std::size_t at = 0;
        while (input >= 0 && at < bytes.size()) {
            const ssize_t wrote = ::write(input, bytes.data() + at, bytes.size() - at);
            if (wrote <= 0)
                break; // the run has gone: it reads no more
            at += static_cast<std::size_t>(wrote);
        }
    }
    void closeInput()
    {
        if (input >= 0)
            close(input);
        input = -1;
    }
    void signal(int number) const { kill(pid, number); }
    // The exit status, or 128 plus the signal that ended the run.
    int wait()
    {
        closeInput();
        int status = 0;
        waitpid(pid, &status, 0);
        waited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_t id() const { return pid; }

private:
    pid_t pid = -1;
    int input = -1;
    bool waited = false;
};

std::string partOf(const std::string& folder, const std::string& name, pid_t pid)
{
    return folder + "/." + name + ".part-" + std::to_string(pid);
}

class AuditionStreams : public Audition {
protected:
    void SetUp() override
    {
        Audition::SetUp();
        // A run that has gone must not take the test with it.
        std::signal(SIGPIPE, SIG_IGN);
    }

    // Runs the tool with `bytes` fed to it through a pipe, all at once.
    RunResult runFed(const std::string& bytes, const std::vector<std::string>& args) const
    {
        FedRun fed(args, path(".stdout"), path(".stderr"));
        std::thread feeder([&] {
            fed.feed(bytes);
            fed.closeInput();
        });
        feeder.join();
        const int code = fed.wait();
        return {code, contentOf(path(".stdout")), contentOf(path(".stderr"))};
    }
};

// Noise bursts of random lengths and levels, some peaking past full scale
// once reverberated, with silences between: material no case was tuned to.
std::vector<float> bursts(std::size_t frames, int channels, std::mt19937& random)
{
    std::vector<float> samples(frames * static_cast<std::size_t>(channels), 0.0f);
    NoiseSource noise(random());
    for (std::size_t at = 0; at < frames;) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 9000)(random);
        const float level = std::uniform_real_distribution<float>(0.0f, 0.9f)(random);
        const bool silent = random() % 3 == 0;
        for (std::size_t i = at; i < std::min(frames, at + length); ++i)
            for (int c = 0; c < channels; ++c)
                samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                    silent ? 0.0f : level * noise.next();
        at += length;
    }
    return samples;
}

// Every way to hand the tool one input, with settings drawn at random, gives
// the same bits and the same summary: a file, standard input redirected from
// it, a pipe of it (a WAV with its length left open, a FLAC), and the output
// on standard output through a pipe.
TEST_F(AuditionStreams, EverySourceGivesTheSameRender)
{
    std::mt19937 random(20261225);
    for (int round = 0; round < 6; ++round) {
        const int channels = 1 + static_cast<int>(random() % 2);
        const int block = std::uniform_int_distribution<int>(16, 4096)(random);
        const int call = random() % 2 == 0 ? block : std::uniform_int_distribution<int>(1, block)(random);
        // Lengths at a call's edge, either side of it, and anywhere.
        const std::size_t calls = std::uniform_int_distribution<std::size_t>(0, 60)(random);
        const std::size_t frames =
            calls * static_cast<std::size_t>(call) + std::uniform_int_distribution<std::size_t>(0, 2)(random) *
                                                         (round % 2 == 0 ? 1u : static_cast<std::size_t>(call / 2 + 1));
        std::vector<std::string> settings = {"--block", std::to_string(block), "--call", std::to_string(call),
                                             "--size", std::to_string(random() % 11), "--mix",
                                             std::to_string(static_cast<int>(random() % 11) - 5), "--quiet"};
        const char* modes[] = {"normal", "freeze", "gated"};
        const std::string mode = modes[random() % 3];
        settings.insert(settings.end(), {"--mode", mode});
        if (mode != "normal")
            settings.insert(settings.end(), {"--gate", "0:10,0.1:0,0.3:10"});
        if (random() % 2 == 0)
            settings.insert(settings.end(), {"--tail", std::to_string(random() % 3) + ".25"});
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(frames) + " frames, block " +
                     std::to_string(block) + ", call " + std::to_string(call) + ", " + mode);

        // 16-bit samples, so that the FLAC holds them exactly.
        std::vector<float> material = bursts(frames, channels, random);
        for (float& v : material)
            v = std::round(v * 32767.0f) / 32768.0f;
        const std::string wav = encoded(channels, material, SF_FORMAT_WAV | SF_FORMAT_PCM_16, path("scratch.wav"));
        const std::string flac = encoded(channels, material, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, path("scratch.flac"));
        std::ofstream(path("in.wav"), std::ios::binary) << wav;

        const auto with = [&](std::vector<std::string> args) {
            args.insert(args.end(), settings.begin(), settings.end());
            args.insert(args.end(), {"--bits", "32f", "--force"});
            return args;
        };
        const RunResult fromFile = run(with({path("in.wav"), path("file.wav")}));
        ASSERT_EQ(fromFile.code, 0) << fromFile.err;
        const std::vector<float> expected = readFile(path("file.wav"));
        const std::string summary = withoutWallTime(fromFile.out);

        const struct {
            const char* how;
            RunResult result;
            std::string output;
        } sources[] = {
            {"standard input from the file", runFrom(path("in.wav"), with({"-", path("redirected.wav")})),
             "redirected.wav"},
            {"a WAV through a pipe, its length left open", runFed(withOpenLength(wav), with({"-", path("open.wav")})),
             "open.wav"},
            {"a FLAC through a pipe", runFed(flac, with({"-", path("flac.wav")})), "flac.wav"},
        };
        for (const auto& source : sources) {
            SCOPED_TRACE(source.how);
            ASSERT_EQ(source.result.code, 0) << source.result.err;
            EXPECT_EQ(withoutWallTime(source.result.out), summary);
            EXPECT_TRUE(sameBits(readFile(path(source.output)), expected));
        }

        // Standard output through a pipe: the WAV's length left open.
        FedRun toPipe(with({path("in.wav"), "-"}), path("piped.wav"), path(".stderr"));
        ASSERT_EQ(toPipe.wait(), 0) << contentOf(path(".stderr"));
        EXPECT_EQ(withoutWallTime(contentOf(path(".stderr"))), summary);
        EXPECT_TRUE(sameBits(readFile(path("piped.wav")), expected)) << "read back from the pipe's bytes";
    }
}

// The summary's levels, clip counts and non-finite counts are those of the
// whole render, however long: counted here from a float render of noise
// bursts with infinities and NaNs among them.
TEST_F(AuditionStreams, TheSummaryIsExactOverTheWholeStream)
{
    std::mt19937 random(77);
    std::vector<float> material = bursts(5 * 44100, 2, random);
    for (int i = 0; i < 40; ++i)
        material[random() % material.size()] = i % 3 == 0 ? NAN : i % 3 == 1 ? INFINITY : -INFINITY;
    writeFile(path("in.wav"), 2, material);
    const std::vector<std::string> settings = {"--mix", "-5", "--tail", "0.5", "--quiet", "--block", "333"};
    auto args = [&](const std::string& out, const std::string& bits) {
        std::vector<std::string> all = {path("in.wav"), path(out), "--bits", bits};
        all.insert(all.end(), settings.begin(), settings.end());
        return all;
    };
    ASSERT_EQ(run(args("float.wav", "32f")).code, 0);
    const std::vector<float> output = readFile(path("float.wav"));
    std::size_t beyond[2] = {}, nonFinite[2] = {};
    double peak[2] = {};
    for (std::size_t i = 0; i < output.size(); ++i) {
        const float v = output[i];
        if (!std::isfinite(v)) {
            ++nonFinite[i % 2];
            continue;
        }
        beyond[i % 2] += v > 1.0f || v < -1.0f;
        peak[i % 2] = std::max(peak[i % 2], static_cast<double>(std::fabs(v)));
    }
    ASSERT_GT(nonFinite[0] + nonFinite[1], 0u) << "the bypass passes them";
    const RunResult integer = run(args("sixteen.wav", "16"));
    ASSERT_EQ(integer.code, 0) << integer.err;
    std::ostringstream clipped, notFinite, left;
    clipped << "clipped: " << beyond[0] << " left and " << beyond[1] << " right samples";
    notFinite << "non-finite: " << nonFinite[0] << " left and " << nonFinite[1] << " right samples";
    left.setf(std::ios::fixed);
    left.precision(2);
    left << "left: peak " << 20.0 * std::log10(std::max(peak[0], 1e-12)) << " dBFS";
    if (beyond[0] + beyond[1] > 0) {
        EXPECT_NE(integer.out.find(clipped.str()), std::string::npos) << clipped.str() << "\n" << integer.out;
    }
    EXPECT_NE(integer.out.find(notFinite.str()), std::string::npos) << notFinite.str() << "\n" << integer.out;
    EXPECT_NE(integer.out.find(left.str()), std::string::npos) << left.str() << "\n" << integer.out;
    EXPECT_NE(integer.out.find("non-finite output samples: " + std::to_string(nonFinite[0] + nonFinite[1])),
              std::string::npos);
    const RunResult kept = run(args("kept.wav", "32f"));
    EXPECT_EQ(kept.out.find("non-finite:"), std::string::npos) << "a float file keeps them as computed";
}

// A file cut short is rendered as far as it goes, and the run says both
// counts, whatever its container and wherever the cut falls; from a pipe too.
TEST_F(AuditionStreams, AFileCutShortSaysBothCounts)
{
    std::mt19937 random(5);
    const std::vector<float> material = bursts(44100, 2, random);
    const struct {
        const char* name;
        int format;
    } containers[] = {{"in16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                      {"in24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
                      {"inf.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                      {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}};
    for (const auto& container : containers) {
        const std::string whole = encoded(2, material, container.format, path("scratch"));
        const std::size_t cut = std::uniform_int_distribution<std::size_t>(whole.size() / 5, whole.size() * 4 / 5)(random);
        std::ofstream(path(container.name), std::ios::binary) << whole.substr(0, cut);
        SCOPED_TRACE(std::string(container.name) + " cut at byte " + std::to_string(cut));
        for (bool piped : {false, true}) {
            const RunResult r = piped ? runFed(whole.substr(0, cut), {"-", path("o.wav"), "--force", "--tail", "0"})
                                      : run({path(container.name), path("o.wav"), "--force", "--tail", "0"});
            ASSERT_EQ(r.code, 0) << r.err;
            const std::size_t in = r.out.find("frames in ");
            ASSERT_NE(in, std::string::npos) << r.out;
            const long rendered = std::strtol(r.out.c_str() + in + 10, nullptr, 10);
            EXPECT_GT(rendered, 0);
            EXPECT_LT(rendered, 44100);
            const std::string says = "ends after " + std::to_string(rendered) + " of the 44100 frames its header gives";
            EXPECT_NE(r.err.find(says), std::string::npos) << says << " in:\n" << r.err;
        }
    }
    // A whole file says nothing of the kind.
    writeFile(path("whole.wav"), 2, material);
    EXPECT_EQ(run({path("whole.wav"), path("o.wav"), "--force", "--tail", "0"}).err.find("ends after"),
              std::string::npos);
}

// What sox sends down a pipe, read as it comes: a WAV of unknown length and
// a FLAC, each rendered as the same audio from a file is; a container that
// cannot stream is refused.
TEST_F(AuditionStreams, WhatSoxSendsThroughAPipeRenders)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed (scripts/install-packages.sh installs it)";
    const std::string made = "sox -n -r 44100 -c 2 -b 16 " + path("sox.wav") + " synth 2 pinknoise vol 0.5";
    ASSERT_EQ(std::system(made.c_str()), 0);
    ASSERT_EQ(run({path("sox.wav"), path("file.wav"), "--bits", "32f"}).code, 0);
    const std::vector<float> expected = readFile(path("file.wav"));
    for (const char* type : {"wav", "flac"}) {
        SCOPED_TRACE(type);
        const std::string piped = "sox " + path("sox.wav") + " -t " + type + " - 2>/dev/null | " VESK_AUDITION_PATH
                                  " - " + path("piped.wav") + " --bits 32f --force > " + path(".stdout") +
                                  " 2> " + path(".stderr");
        ASSERT_EQ(std::system(piped.c_str()), 0) << contentOf(path(".stderr"));
        EXPECT_TRUE(sameBits(readFile(path("piped.wav")), expected));
        EXPECT_EQ(contentOf(path(".stderr")).find("ends after"), std::string::npos) << "an open length is no cut";
    }
    // Containers whose header a stream cannot fill in are refused in words,
    // not misread.
    for (const char* type : {"caf", "w64"}) {
        SCOPED_TRACE(type);
        const std::string piped = "sox " + path("sox.wav") + " -t " + type + " - 2>/dev/null | " VESK_AUDITION_PATH
                                  " - " + path("refused.wav") + " --force > " + path(".stdout") + " 2> " +
                                  path(".stderr");
        EXPECT_NE(std::system(piped.c_str()), 0);
        EXPECT_NE(contentOf(path(".stderr")).find("only WAV, AIFF and FLAC"), std::string::npos)
            << contentOf(path(".stderr"));
    }
}

// Standard input is an input when it is a file, by whatever name the output
// reaches it: never written, even with --force.
TEST_F(AuditionStreams, StandardInputIsNeverWrittenByAnyName)
{
    writeFile(path("take.wav"), 2, noise(2000, 21));
    const std::string before = contentOf(path("take.wav"));
    ASSERT_EQ(link(path("take.wav").c_str(), path("hard.wav").c_str()), 0);
    ASSERT_EQ(symlink("take.wav", path("soft.wav").c_str()), 0);
    for (const char* name : {"take.wav", "hard.wav", "soft.wav"}) {
        SCOPED_TRACE(name);
        const RunResult r = runFrom(path("take.wav"), {"-", path(name), "--force"});
        EXPECT_EQ(r.code, 5) << r.err;
        EXPECT_NE(r.err.find("is an input"), std::string::npos) << r.err;
        EXPECT_EQ(contentOf(path("take.wav")), before);
    }
    EXPECT_FALSE(hasPartFile(dir));
    // Nothing at all on standard input, from a file or a pipe, is said so.
    std::ofstream(path("empty")).flush();
    for (const RunResult& r : {runFrom(path("empty"), {"-", path("o.wav")}), runFed("", {"-", path("o.wav")})}) {
        EXPECT_EQ(r.code, 3);
        EXPECT_NE(r.err.find("cannot read standard input: it is empty"), std::string::npos) << r.err;
    }
}

// A file that appears at the output's name while the run writes is left as
// it is, without --force: the run fails with status 5 and leaves nothing of
// its own. With --force the run replaces it.
TEST_F(AuditionStreams, AFileThatAppearsMidRunIsKept)
{
    std::mt19937 random(9);
    const std::string wav = encoded(2, bursts(3 * 44100, 2, random), SF_FORMAT_WAV | SF_FORMAT_PCM_16, path("s.wav"));
    std::ofstream(path("in.wav"), std::ios::binary) << wav;
    ASSERT_EQ(run({path("in.wav"), path("expected.wav"), "--tail", "0"}).code, 0);
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "with --force" : "without --force");
        unlink(path("out.wav").c_str());
        std::vector<std::string> args = {"-", path("out.wav"), "--tail", "0"};
        if (force)
            args.push_back("--force");
        FedRun fed(args, path(".stdout"), path(".stderr"));
        fed.feed(wav.substr(0, wav.size() / 3));
        ASSERT_TRUE(appears(partOf(dir, "out.wav", fed.id()))) << "the run is writing";
        std::ofstream(path("out.wav")) << "mine";
        fed.feed(wav.substr(wav.size() / 3));
        const int code = fed.wait();
        if (force) {
            EXPECT_EQ(code, 0) << contentOf(path(".stderr"));
            EXPECT_EQ(contentOf(path("out.wav")), contentOf(path("expected.wav")));
        } else {
            EXPECT_EQ(code, 5);
            EXPECT_NE(contentOf(path(".stderr")).find("out.wav appeared while this run was writing it"),
                      std::string::npos)
                << contentOf(path(".stderr"));
            EXPECT_EQ(contentOf(path(".stdout")).find("wrote"), std::string::npos);
            EXPECT_EQ(contentOf(path("out.wav")), "mine");
        }
        EXPECT_FALSE(exists(partOf(dir, "out.wav", fed.id())));
    }
}

// Two runs writing one name at once, neither with --force: one writes it,
// the other says it cannot and leaves it; the file is the first's, whole.
// The runs finish in either order.
TEST_F(AuditionStreams, TwoRunsAtOnceNeverLoseAFile)
{
    std::mt19937 random(31);
    std::string inputs[2];
    for (int i = 0; i < 2; ++i) {
        inputs[i] = encoded(2, bursts(2 * 44100, 2, random), SF_FORMAT_WAV | SF_FORMAT_PCM_16, path("s.wav"));
        std::ofstream(path("in" + std::to_string(i) + ".wav"), std::ios::binary) << inputs[i];
        ASSERT_EQ(run({path("in" + std::to_string(i) + ".wav"), path("expected" + std::to_string(i) + ".wav"),
                       "--tail", "0"})
                      .code,
                  0);
    }
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        unlink(path("same.wav").c_str());
        FedRun first({"-", path("same.wav"), "--tail", "0"}, path(".out0"), path(".err0"));
        FedRun second({"-", path("same.wav"), "--tail", "0"}, path(".out1"), path(".err1"));
        FedRun* runs[2] = {&first, &second};
        for (FedRun* r : runs) {
            r->feed(inputs[r == &second].substr(0, 150000));
            ASSERT_TRUE(appears(partOf(dir, "same.wav", r->id())));
        }
        // Who finishes first is drawn: each of the two orders comes up.
        const int leader = static_cast<int>((round + random()) % 2);
        int codes[2];
        for (int k : {leader, 1 - leader}) {
            runs[k]->feed(inputs[k].substr(150000));
            codes[k] = runs[k]->wait();
        }
        EXPECT_EQ(codes[leader], 0) << contentOf(path(".err" + std::to_string(leader)));
        EXPECT_EQ(codes[1 - leader], 5) << contentOf(path(".err" + std::to_string(1 - leader)));
        EXPECT_EQ(contentOf(path("same.wav")), contentOf(path("expected" + std::to_string(leader) + ".wav")));
        EXPECT_EQ(contentOf(path(".out" + std::to_string(1 - leader))).find("wrote"), std::string::npos);
        EXPECT_FALSE(hasPartFile(dir));
    }
}

// SIGINT, SIGTERM or SIGHUP at a random moment (starting, reading, rendering,
// writing, drawing the report) leaves the folder as it was, plus only files
// the run had finished, each whole: the output and the report's three files,
// or none of them; a file --force was to replace is either the old one or
// the whole new one.
TEST_F(AuditionStreams, ASignalAtAnyMomentLeavesOnlyFinishedFiles)
{
    std::mt19937 random(1225);
    const std::string wav = encoded(2, bursts(4 * 44100, 2, random), SF_FORMAT_WAV | SF_FORMAT_PCM_16, path("s.wav"));
    std::ofstream(path("in.wav"), std::ios::binary) << wav;
    ASSERT_EQ(run({path("in.wav"), path("expected.wav"), "--tail", "1"}).code, 0);
    const std::string expected = contentOf(path("expected.wav"));
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int round = 0; round < 15; ++round) {
        const int signal = signals[round % 3];
        const bool replacing = round % 2 == 1;
        const std::string folder = path("round" + std::to_string(round));
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        if (replacing)
            std::ofstream(folder + "/out.wav") << "old";
        const std::set<std::string> before = entriesOf(folder);
        std::vector<std::string> args = {"-", folder + "/out.wav", "--tail", "1", "--ir-report", folder + "/rep"};
        if (replacing)
            args.push_back("--force");
        // The input in random pieces at a random pace, and the signal after
        // a random number of them or a random while after the last.
        FedRun fed(args, folder + "/.log", folder + "/.err");
        const int pieces = 8, signalAfter = static_cast<int>(random() % (pieces + 3));
        const std::size_t size = wav.size() / pieces + 1;
        const auto pause = std::chrono::milliseconds(random() % 40);
        SCOPED_TRACE("round " + std::to_string(round) + ": signal " + std::to_string(signal) + " after piece " +
                     std::to_string(signalAfter));
        for (int piece = 0; piece < pieces; ++piece) {
            if (piece == signalAfter)
                fed.signal(signal);
            fed.feed(wav.substr(static_cast<std::size_t>(piece) * size, size));
            std::this_thread::sleep_for(pause);
        }
        fed.closeInput();
        if (signalAfter >= pieces) {
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 1500));
            fed.signal(signal);
        }
        const int code = fed.wait();
        rename((folder + "/.log").c_str(), (path("log")).c_str());
        rename((folder + "/.err").c_str(), (path("err")).c_str());
        EXPECT_TRUE(code == 0 || code == 128 + signal) << code << ": " << contentOf(path("err"));

        std::set<std::string> after = entriesOf(folder);
        for (const std::string& name : before)
            EXPECT_EQ(after.erase(name), 1u) << name << " is still there";
        const std::string out = contentOf(folder + "/out.wav");
        EXPECT_TRUE(out == expected || (replacing && out == "old") || (!replacing && !exists(folder + "/out.wav")))
            << "out.wav is whole or untouched (" << out.size() << " bytes)";
        after.erase("out.wav");
        if (after.erase("rep") == 1) {
            EXPECT_EQ(entriesOf(folder + "/rep"), (std::set<std::string>{"ir.json", "ir.png", "ir.wav"}))
                << "the report is whole or absent";
            EXPECT_TRUE(isWav(folder + "/rep/ir.wav"));
            EXPECT_EQ(contentOf(folder + "/rep/ir.png").compare(0, 4, "\x89PNG"), 0);
            EXPECT_EQ(contentOf(folder + "/rep/ir.json").back(), '\n');
        }
        EXPECT_TRUE(after.empty()) << "and nothing else: " << (after.empty() ? "" : *after.begin());
        if (code == 0) {
            EXPECT_EQ(out, expected);
        }
    }
}

// Every file of a report comes from one run: a picture this run cannot
// draw again goes, and the run says so and why; VESK_PYTHON, when set, is
// the only Python tried.
TEST_F(AuditionStreams, AReportNeverMixesTwoRuns)
{
    ASSERT_EQ(run({"--impulse", "--ir-report", path("rep"), "--size", "9"}).code, 0);
    const std::string script = path("broken-python");
    std::ofstream(script) << "#!/bin/sh\n"
                             "case \"$1\" in -c) exit 0;; esac\n"
                             "echo 'Traceback (most recent call last):' >&2\n"
                             "echo 'ValueError: the plot went wrong' >&2\nexit 1\n";
    chmod(script.c_str(), 0755);
    const struct {
        const char* python;
        const char* says;
        bool linked; // ir.png is a link to a picture outside the report
    } cases[] = {
        {"/bin/false", "no ir.png: VESK_PYTHON (/bin/false) cannot import numpy and matplotlib: it ended with "
                       "status 1 and said nothing", false},
        {"/nowhere/python3", "no ir.png: VESK_PYTHON (/nowhere/python3) cannot import numpy and matplotlib: it "
                             "does not run: No such file or directory", false},
        {script.c_str(), "no ir.png: drawing it failed: ValueError: the plot went wrong", false},
        {"/bin/true", "no ir.png: drawing it failed: it ended well but wrote no picture", false},
        {"/bin/false", "removed the earlier ir.png, a link (the file it led to is kept)", true},
    };
    ASSERT_EQ(run({"--impulse", "--ir-report", path("rep"), "--size", "3"}).code, 5) << "asks first";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.python);
        const std::string picture = c.linked ? path("elsewhere.png") : path("rep/ir.png");
        std::ofstream(picture) << "a picture of another run";
        if (c.linked) {
            ASSERT_EQ(symlink(picture.c_str(), path("rep/ir.png").c_str()), 0);
        }
        FedRun fed({"--impulse", "--ir-report", path("rep"), "--size", "3", "--force"}, path(".stdout"),
                   path(".stderr"), {std::string("VESK_PYTHON=") + c.python});
        EXPECT_EQ(fed.wait(), 0) << contentOf(path(".stderr"));
        const std::string said = contentOf(path(".stdout"));
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_NE(said.find("removed the earlier ir.png"), std::string::npos) << said;
        EXPECT_FALSE(exists(path("rep/ir.png")));
        EXPECT_EQ(modeOf(path("rep/ir.png")), 0u) << "not even a link";
        EXPECT_EQ(exists(path("elsewhere.png")), c.linked) << "what a link led to is not the report's";
        EXPECT_TRUE(isWav(path("rep/ir.wav")));
        EXPECT_FALSE(hasPartFile(path("rep")));
    }
}

} // namespace
} // namespace vesk::test
