#pragma once

// vesk-audition run as a user runs it, in a folder of the test's own: the
// helpers its tests share.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <fcntl.h>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sndfile.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "float_bits.h"
#include "tools/hostkit/hostkit.h"

// POSIX leaves it to the program to declare this; the child gets the test's own environment.
extern char** environ;

namespace vesk::test {

// A program and its arguments as exec takes them: pointers into `args`,
// which must outlive the list, ending in a null pointer.
inline std::vector<char*> execArguments(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs the tool (or `program`); its output and error output go to the files
// named, and its standard input is read from `in` (the test's own when
// empty). -1 when a signal ended it.
inline int runTool(std::vector<std::string> args, const std::string& out = "/dev/null",
                   const std::string& err = "/dev/null", const char* program = VESK_AUDITION_PATH,
                   const std::string& in = {})
{
    args.insert(args.begin(), program);
    std::vector<char*> argv = execArguments(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!in.empty())
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child;
    EXPECT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names in a folder, "." and ".." left out.
inline std::set<std::string> entriesOf(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(d))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.insert(entry->d_name);
        closedir(d);
    }
    return names;
}

inline std::string contentOf(const std::string& file)
{
    // Binary, because standard output may carry a WAV. A file that cannot be opened reads as
    // empty.
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What one run printed, and how it ended.
struct RunResult {
    int code;
    std::string out;
    std::string err;
};

inline bool exists(const std::string& path)
{
    // stat follows links, so a link whose target is gone counts as absent; modeOf looks at the
    // link itself.
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

// Waits until `file` exists, at most fifteen seconds: for a run in the
// background to reach a step.
inline bool appears(const std::string& file)
{
    for (int i = 0; i < 3000; ++i) {
        if (exists(file))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class Audition : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be an array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/vesk-audition-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    RunResult run(const std::vector<std::string>& args) const { return runFrom({}, args); }
    // The same with standard input read from `file` (the test's own when empty).
    RunResult runFrom(const std::string& file, const std::vector<std::string>& args) const
    {
        const int code = runTool(args, path(".stdout"), path(".stderr"), VESK_AUDITION_PATH, file);
        return {code, contentOf(path(".stdout")), contentOf(path(".stderr"))};
    }

    static void writeFile(const std::string& file, int channels, const std::vector<float>& frames,
                          int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
    {
        SF_INFO info{};
        info.channels = channels;
        info.samplerate = 44100;
        info.format = format;
        SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        // libsndfile counts frames here, not samples: 400 values in two channels are 200 frames.
        // It converts the floats when the format is an integer one.
        sf_writef_float(f, frames.data(), static_cast<sf_count_t>(frames.size() / channels));
        sf_close(f);
    }
    static std::vector<float> readFile(const std::string& file, int* channels = nullptr)
    {
        SF_INFO info{};
        SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
        EXPECT_NE(f, nullptr);
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // above and an empty vector returned, with channels left as it was.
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

inline std::vector<float> noise(std::size_t samples, std::uint64_t seed)
{
    NoiseSource source(seed);
    std::vector<float> values(samples);
    for (float& v : values)
        v = source.next() * 0.5f;
    return values;
}

inline bool isWav(const std::string& file)
{
    return contentOf(file).compare(0, 4, "RIFF") == 0;
}

inline mode_t modeOf(const std::string& file)
{
    struct stat s;
    // A missing file gives 0, which none of the S_IS tests accepts, so callers need not check
    // first.
    return lstat(file.c_str(), &s) == 0 ? s.st_mode : 0;
}

} // namespace vesk::test
