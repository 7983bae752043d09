// vesk-audition as a careless or unlucky user drives it: standard output
// opened on one of the run's own inputs, a report whose names fill up one by
// one while it runs, samples no integer file can hold in every container,
// and a file system that refuses to take the whole output.
#include <dirent.h>
#include <map>
#include <set>
#include <sys/resource.h>

#include "audition_tool.h"

namespace vesk::test {
namespace {

// How the child's standard streams and limits are set up before the tool
// starts: what the shell's `<`, `>>`, `1<>` and `ulimit -f` would do.
struct Launch {
    std::string in = "/dev/null";
    std::string out = "/dev/null";
    int outFlags = O_WRONLY | O_CREAT | O_TRUNC;
    std::string err = "/dev/null";
    std::vector<std::string> env;
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

pid_t start(std::vector<std::string> args, const Launch& how)
{
    args.insert(args.begin(), VESK_AUDITION_PATH);
    std::vector<char*> argv = execArguments(args);
    const pid_t child = fork();
    if (child != 0)
        return child;
    const int in = open(how.in.c_str(), O_RDONLY);
    const int out = open(how.out.c_str(), how.outFlags, 0644);
    const int err = open(how.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(126);
    for (const std::string& e : how.env)
        putenv(const_cast<char*>(e.c_str()));
    if (how.fileSizeLimit != RLIM_INFINITY) {
        // A write past the limit then fails with EFBIG instead of killing the run.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{how.fileSizeLimit, how.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(argv[0], argv.data());
    _exit(127);
}

int finish(pid_t child)
{
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool drawingPythonAvailable()
{
    return std::system("/usr/bin/python3 -c 'import numpy, matplotlib' >/dev/null 2>&1") == 0;
}

class AuditionHostile : public Audition {
protected:
    // A stand-in for the plotting Python that answers its probe (-c) with
    // `probe` and draws with `draw` only once the test makes the file "go",
    // so that a stranger's file surely appears while the run is under way.
    std::string heldPython(const std::string& probe, const std::string& draw) const
    {
        const std::string python = path("held-python");
        std::ofstream(python) << "#!/bin/sh\n"
                                 "case \"$1\" in -c) " + probe + ";; esac\n"
                                 "while [ ! -e " + path("go") + " ]; do sleep 0.01; done\n" + draw + "\n";
        chmod(python.c_str(), 0755);
        return python;
    }
    // A run that draws with `python`, its output in the test's folder.
    Launch withPython(const std::string& python) const
    {
        Launch how;
        how.out = path(".stdout");
        how.err = path(".stderr");
        how.env = {"VESK_PYTHON=" + python};
        return how;
    }
};

// `-` names standard output, and a shell can open it on any file, without
// truncating it (>> or 1<>): on an input that must be refused as every
// other name of the input is, before a byte is written.
TEST_F(AuditionHostile, StandardOutputOnAnInputIsRefused)
{
    ASSERT_EQ(std::system(("cp " + std::string(VESK_LIBRARY_PATH) + " " + path("lib.so")).c_str()), 0);
    const std::string library = contentOf(path("lib.so"));
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* stdinFrom;
        const char* stdoutOn;
        int flags;
    } cases[] = {
        {"the audio file, appended", {"take.wav", "-"}, nullptr, "take.wav", O_WRONLY | O_APPEND},
        {"the audio file, read-write", {"take.wav", "-"}, nullptr, "take.wav", O_RDWR},
        {"standard input's file, appended", {"-", "-"}, "take.wav", "take.wav", O_WRONLY | O_APPEND},
        {"the module library", {"take.wav", "-", "--module", "lib.so"}, nullptr, "lib.so", O_WRONLY | O_APPEND},
        {"a hard link to the audio file", {"take.wav", "-"}, nullptr, "link.wav", O_WRONLY | O_APPEND},
        {"a hard link to standard input's file", {"-", "-"}, "take.wav", "link.wav", O_RDWR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("take.wav"), 2, noise(4000, 5), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        unlink(path("link.wav").c_str());
        ASSERT_EQ(link(path("take.wav").c_str(), path("link.wav").c_str()), 0);
        const std::string audio = contentOf(path("take.wav"));
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(a[0] == '-' ? a : path(a));
        Launch how;
        if (c.stdinFrom != nullptr)
            how.in = path(c.stdinFrom);
        how.out = path(c.stdoutOn);
        how.outFlags = c.flags;
        how.err = path(".stderr");
        EXPECT_EQ(finish(start(args, how)), 5) << contentOf(path(".stderr"));
        EXPECT_NE(contentOf(path(".stderr")).find("is an input"), std::string::npos) << contentOf(path(".stderr"));
        // Compared as truths: a binary file's bytes make no readable message.
        EXPECT_TRUE(contentOf(path("take.wav")) == audio);
        EXPECT_TRUE(contentOf(path("lib.so")) == library);
    }
}

// A report's files take their names together: when any one of its names is
// taken by someone else while the run draws, the run ends with status 5 and
// leaves none of its files beside the stranger's.
TEST_F(AuditionHostile, AReportNameTakenMidRunLeavesNoHalfReport)
{
    if (!drawingPythonAvailable())
        GTEST_SKIP() << "/usr/bin/python3 cannot import numpy and matplotlib";
    // A Python that waits for the test's word before drawing, so that the
    // stranger's file surely appears while the run is under way.
    const std::string python = heldPython("exec /usr/bin/python3 \"$@\"", "exec /usr/bin/python3 \"$@\"");
    for (const char* name : {"ir.wav", "ir.json", "ir.png"}) {
        SCOPED_TRACE(name);
        std::system(("rm -rf " + path("rep") + " " + path("go")).c_str());
        const Launch how = withPython(python);
        const pid_t run = start({"--impulse", "--size", "3", "--ir-report", path("rep")}, how);
        ASSERT_TRUE(appears(path("rep/.ir.json.part-" + std::to_string(run)))) << "the run is drawing";
        std::ofstream(path("rep/") + name) << "a stranger's file";
        std::ofstream(path("go")).flush();
        EXPECT_EQ(finish(run), 5) << contentOf(path(".stderr"));
        EXPECT_EQ(entriesOf(path("rep")), std::set<std::string>{name});
        EXPECT_EQ(contentOf(path("rep/") + name), "a stranger's file");
    }
}

// NaN and infinities reach every integer container the same way: written as
// full scale and counted, never a failed run.
TEST_F(AuditionHostile, NonFiniteSamplesAreCountedInEveryIntegerContainer)
{
    std::vector<float> frames = noise(2 * 4410, 8);
    frames[200] = std::nanf("");
    frames[401] = INFINITY;
    frames[800] = -INFINITY;
    writeFile(path("nan.wav"), 2, frames);
    for (const char* out : {"o.wav", "o.aiff", "o.flac"}) {
        SCOPED_TRACE(out);
        const RunResult r = run({path("nan.wav"), path(out), "--bits", "24", "--tail", "0"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("were not numbers or infinite and were written as full scale in the 24-bit file"),
                  std::string::npos)
            << r.out << r.err;
    }
}

// A file system that takes only part of the output (a file size limit, as
// `ulimit -f` sets, or a full device) is named for what it is, and leaves
// the folder as it was: no hidden file, no report folder of the run's own.
TEST_F(AuditionHostile, AWriteRefusedPartWaySaysWhyAndLeavesNothing)
{
    writeFile(path("take.wav"), 2, noise(2 * 44100, 3), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const rlim_t limited = 100 * 1024;
    const struct {
        std::vector<std::string> args;
        const char* stdoutOn;
        rlim_t fileSizeLimit;
        int reason;
    } cases[] = {
        {{path("take.wav"), path("o.wav")}, nullptr, limited, EFBIG},
        {{path("take.wav"), path("o.flac")}, nullptr, limited, EFBIG},
        {{"--impulse", "--ir-report", path("rep")}, nullptr, limited, EFBIG},
        {{path("take.wav"), "-"}, "stdout.wav", limited, EFBIG},
        {{path("take.wav"), "-"}, "/dev/full", RLIM_INFINITY, ENOSPC},
        {{path("take.wav"), "/dev/full"}, nullptr, RLIM_INFINITY, ENOSPC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + (c.stdoutOn != nullptr ? std::string(" > ") + c.stdoutOn : std::string()));
        Launch how;
        how.err = path(".stderr");
        how.fileSizeLimit = c.fileSizeLimit;
        std::set<std::string> before = {".stderr", "take.wav"};
        if (c.stdoutOn != nullptr) {
            // Standard output is the shell's file: it stays, holding what was taken.
            how.out = c.stdoutOn[0] == '/' ? c.stdoutOn : path(c.stdoutOn);
            if (c.stdoutOn[0] != '/')
                before.insert(c.stdoutOn);
        }
        EXPECT_EQ(finish(start(c.args, how)), 8);
        const std::string said = contentOf(path(".stderr"));
        EXPECT_NE(said.find(std::strerror(c.reason)), std::string::npos) << said;
        EXPECT_EQ(entriesOf(dir), before);
        unlink(path("stdout.wav").c_str());
    }
}

// With --force, a report that cannot take all of its names leaves the
// earlier report whole: the files it had replaced come back. The name is
// taken by a folder, which no --force replaces.
TEST_F(AuditionHostile, AReportThatCannotTakeEveryNameRestoresTheOneItReplaced)
{
    // A Python that draws a picture of its own once the test says so: the
    // report's names are taken together whatever draws it.
    const std::string python = heldPython("exit 0", "echo \"picture of $(cat \"$3\")\" | head -c 40");
    for (const char* name : {"ir.wav", "ir.json", "ir.png"}) {
        SCOPED_TRACE(name);
        std::system(("rm -rf " + path("rep") + " " + path("go")).c_str());
        const Launch how = withPython(python);
        std::ofstream(path("go")).flush();
        ASSERT_EQ(finish(start({"--impulse", "--size", "2", "--ir-report", path("rep")}, how)), 0)
            << contentOf(path(".stderr"));
        std::map<std::string, std::string> earlier;
        for (const char* file : {"ir.wav", "ir.json", "ir.png"})
            earlier[file] = contentOf(path("rep/") + file);
        unlink(path("go").c_str());

        const pid_t run = start({"--impulse", "--size", "8", "--ir-report", path("rep"), "--force"}, how);
        ASSERT_TRUE(appears(path("rep/.ir.json.part-" + std::to_string(run)))) << "the run is drawing";
        unlink((path("rep/") + name).c_str());
        mkdir((path("rep/") + name).c_str(), 0755);
        std::ofstream(path("go")).flush();
        EXPECT_EQ(finish(run), 5) << contentOf(path(".stderr"));
        EXPECT_EQ(entriesOf(path("rep")), (std::set<std::string>{"ir.wav", "ir.json", "ir.png"}));
        for (const auto& [file, content] : earlier) {
            if (file == name)
                continue;
            EXPECT_TRUE(contentOf(path("rep/") + file) == content) << file << " is not the earlier one";
        }
    }
}

} // namespace
} // namespace vesk::test
