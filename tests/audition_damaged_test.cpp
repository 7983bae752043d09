// vesk-audition on damaged and unusual files that nobody chose: each is read,
// or refused with its exit code and its cause, never a crash and never a
// success that drops audio; and after every case the folder holds only what
// the run was asked to write.
#include <csignal>
#include <functional>
#include <random>
#include <regex.h>
#include <sys/resource.h>

#include "audition_tool.h"

namespace vesk::test {
namespace {

// A stereo FLAC of noise, 3 s at 44.1 kHz.
constexpr int flacFrames = 132300;

std::string libraryCut(std::size_t length)
{
    return contentOf(VESK_LIBRARY_PATH).substr(0, length);
}

void putBytes(const std::string& file, std::size_t at, const std::string& bytes)
{
    std::string content = contentOf(file);
    content.replace(at, bytes.size(), bytes);
    std::ofstream(file, std::ios::binary) << content;
}

// A WAV's field of 32 bits at `offset` after its chunk `id`.
void setWavField(const std::string& file, const char* id, std::size_t offset, std::uint32_t value)
{
    const std::string content = contentOf(file);
    std::string word(4, '\0');
    for (int i = 0; i < 4; ++i)
        word[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFFu);
    putBytes(file, content.find(id) + offset, word);
}

// The process ids the next runs will have, as far as the kernel says.
int nextProcessId()
{
    std::ifstream last("/proc/sys/kernel/ns_last_pid");
    int id = 0;
    last >> id;
    return id + 1;
}

// Whether `text` holds a match of the extended regular expression `pattern`.
bool holds(const std::string& text, const char* pattern)
{
    regex_t compiled;
    if (regcomp(&compiled, pattern, REG_EXTENDED | REG_NOSUB) != 0)
        return false;
    const bool found = regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&compiled);
    return found;
}

struct Damage {
    std::string name;
    // Makes the case's files in `folder` and answers the run's arguments.
    std::function<std::vector<std::string>(const std::string& folder)> make;
    int code;
    const char* says;                 // a pattern in what the run prints
    std::set<std::string> written;    // the files the run leaves, beyond those it found
    bool asAnotherUser = false;       // run as nobody, for whom a folder can be closed
};

class AuditionDamaged : public Audition {
protected:
    RunResult runAs(const std::vector<std::string>& args, bool anotherUser) const
    {
        if (!anotherUser || getuid() != 0)
            return run(args);
        std::vector<std::string> all = {VESK_AUDITION_PATH};
        all.insert(all.end(), args.begin(), args.end());
        const pid_t child = fork();
        if (child == 0) {
            const int out = open(path(".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const int err = open(path(".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(126);
            std::vector<char*> argv = execArguments(all);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, contentOf(path(".stdout")), contentOf(path(".stderr"))};
    }

    std::string flac(const std::string& folder) const
    {
        const std::string file = folder + "/in.flac";
        writeFile(file, 2, noise(2 * flacFrames, 41), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        return file;
    }
    std::string wav(const std::string& folder) const
    {
        const std::string file = folder + "/in.wav";
        writeFile(file, 2, noise(2 * flacFrames, 42), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        return file;
    }
};

TEST_F(AuditionDamaged, EachIsReadOrRefusedWithItsCauseAndLeavesNothingElse)
{
    const std::size_t librarySize = contentOf(VESK_LIBRARY_PATH).size();
    const auto cutLibrary = [this](std::size_t length) {
        return [this, length](const std::string& folder) -> std::vector<std::string> {
            std::ofstream(folder + "/cut.so", std::ios::binary) << libraryCut(length);
            return {"--impulse", folder + "/o.wav", "--module", folder + "/cut.so"};
        };
    };
    std::vector<Damage> cases = {
        {"a library cut at 1000 bytes", cutLibrary(1000), 6, "cannot load .*cut[.]so: it is cut short or damaged: its [a-z ]+ end at byte", {}},
        {"a library cut to a quarter", cutLibrary(librarySize / 4), 6, "cannot load .*cut[.]so: it is cut short or damaged", {}},
        {"a library cut to a half", cutLibrary(librarySize / 2), 6, "cannot load .*cut[.]so: it is cut short or damaged", {}},
        {"a library short of its last 1000 bytes", cutLibrary(librarySize - 1000), 6,
         "cannot load .*cut[.]so: it is cut short or damaged: its section headers end", {}},
        {"a library whose loading crashes",
         [](const std::string& folder) -> std::vector<std::string> {
             return {"--impulse", folder + "/o.wav", "--module", VESK_CRASHING_MODULE_PATH};
         },
         6, "cannot load .*crashing_module[.]so: loading it crashed [(]Bus error[)]", {}},
        {"a library whose loading exits",
         [](const std::string& folder) -> std::vector<std::string> {
             return {"--impulse", folder + "/o.wav", "--module", VESK_EXITING_MODULE_PATH};
         },
         6, "cannot load .*exiting_module[.]so: it exited with status 3 during loading", {}},
        {"a library that is a FIFO",
         [](const std::string& folder) -> std::vector<std::string> {
             mkfifo((folder + "/fifo.so").c_str(), 0666);
             return {"--impulse", folder + "/o.wav", "--module", folder + "/fifo.so"};
         },
         6, "cannot load .*fifo[.]so: it is not a regular file, so no module library", {}},
        {"a FLAC with a damaged frame",
         [this](const std::string& folder) -> std::vector<std::string> {
             const std::string in = flac(folder);
             putBytes(in, contentOf(in).size() / 3, std::string(2000, '\0'));
             return {in, folder + "/o.wav"};
         },
         3, "cannot read .*in[.]flac: its audio is damaged after frame [0-9]+ [(][a-z ]*flac decoder[a-z ]*[)]", {}},
        {"a FLAC cut short",
         [this](const std::string& folder) -> std::vector<std::string> {
             const std::string in = flac(folder);
             const std::string bytes = contentOf(in);
             std::ofstream(in, std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3);
             return {in, folder + "/o.wav"};
         },
         0, "in[.]flac ends after [0-9]+ of the 132300 frames its header gives", {"o.wav"}},
        {"a report folder that is a file",
         [](const std::string& folder) -> std::vector<std::string> {
             std::ofstream(folder + "/victim.wav") << "mine";
             return {"--impulse", "--ir-report", folder + "/victim.wav", folder + "/x3.wav"};
         },
         5, "victim[.]wav is not a folder; --ir-report names a folder", {}},
        {"a report folder closed to the user",
         [this](const std::string& folder) -> std::vector<std::string> {
             chmod(dir.c_str(), 0777);
             chmod(folder.c_str(), 0777);
             mkdir((folder + "/closed").c_str(), 0555);
             return {"--impulse", "--ir-report", folder + "/closed", folder + "/x3.wav"};
         },
         8, "cannot write .*closed/ir[.]wav: Permission denied", {}, true},
        {"hidden files left with the next runs' process ids",
         [](const std::string& folder) -> std::vector<std::string> {
             const int next = nextProcessId();
             for (int id = next; id < next + 64; ++id)
                 std::ofstream(folder + "/.y.wav.part-" + std::to_string(id)) << "an earlier run's";
             return {"--impulse", folder + "/y.wav"};
         },
         0, "wrote .*y[.]wav", {"y.wav"}},
        {"a WAV with no frames",
         [this](const std::string& folder) -> std::vector<std::string> {
             writeFile(folder + "/in.wav", 2, {});
             return {folder + "/in.wav", folder + "/o.wav"};
         },
         3, "cannot read .*in[.]wav: it holds no audio", {}},
        {"a WAV whose data size is 0 with audio after it",
         [this](const std::string& folder) -> std::vector<std::string> {
             setWavField(wav(folder), "data", 4, 0);
             return {folder + "/in.wav", folder + "/o.wav"};
         },
         0, "in[.]wav's header gives its audio no length: read to the file's end.*frames in 132300,", {"o.wav"}},
        {"a WAV at 0 Hz",
         [this](const std::string& folder) -> std::vector<std::string> {
             setWavField(wav(folder), "fmt ", 12, 0);
             return {folder + "/in.wav", folder + "/o.wav"};
         },
         3, "cannot read .*in[.]wav: its header gives a sample rate of 0 Hz", {}},
        {"a WAV at 4e9 Hz",
         [this](const std::string& folder) -> std::vector<std::string> {
             setWavField(wav(folder), "fmt ", 12, 4000000000u);
             return {folder + "/in.wav", folder + "/o.wav"};
         },
         3, "cannot read .*in[.]wav: its header gives a sample rate of 4000000000 Hz", {}},
    };
    // Single bits flipped in a FLAC's frames, seeded: a decoder that stops
    // short with bytes left is damage, never a file cut short.
    std::mt19937 random(41981);
    for (int flip = 0; flip < 8; ++flip) {
        const double where = std::uniform_real_distribution<double>(0.1, 0.9)(random);
        const int bit = std::uniform_int_distribution<int>(0, 7)(random);
        cases.push_back({"a FLAC with bit " + std::to_string(bit) + " flipped at " + std::to_string(where) + " of it",
                         [this, where, bit](const std::string& folder) -> std::vector<std::string> {
                             const std::string in = flac(folder);
                             std::string bytes = contentOf(in);
                             const auto at = static_cast<std::size_t>(where * static_cast<double>(bytes.size()));
                             bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
                             std::ofstream(in, std::ios::binary) << bytes;
                             return {in, folder + "/o.wav"};
                         },
                         3, "cannot read .*in[.]flac: its audio is damaged after frame [0-9]+ [(][a-z ]*flac decoder[a-z ]*[)]", {}});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Damage& damage = cases[i];
        SCOPED_TRACE(damage.name);
        const std::string folder = path("case" + std::to_string(i));
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        const std::vector<std::string> args = damage.make(folder);
        const std::set<std::string> before = entriesOf(folder);
        const RunResult result = runAs(args, damage.asAnotherUser);
        EXPECT_EQ(result.code, damage.code) << result.err;
        EXPECT_TRUE(holds(result.err + result.out, damage.says))
            << "says /" << damage.says << "/:\n" << result.err << result.out;
        std::set<std::string> expected = before;
        expected.insert(damage.written.begin(), damage.written.end());
        EXPECT_EQ(entriesOf(folder), expected);
        for (const std::string& name : before)
            if (name.rfind(".y.wav.part-", 0) == 0) {
                EXPECT_EQ(contentOf(folder + "/" + name), "an earlier run's") << name;
            }
        if (damage.asAnotherUser) {
            EXPECT_TRUE(entriesOf(folder + "/closed").empty());
        }
    }
}

// Where in a library file its section `name` starts (0 when it has none),
// from the ELF section headers, 32 or 64 bits.
std::size_t sectionOffset(const std::string& elf, const std::string& name)
{
    auto word = [&elf](std::size_t at, int width) {
        std::uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(elf.at(at + static_cast<std::size_t>(i)));
        return static_cast<std::size_t>(value);
    };
    const bool wide = elf.at(4) == 2;
    const int address = wide ? 8 : 4;
    const std::size_t sections = word(wide ? 40 : 32, address), size = word(wide ? 58 : 46, 2),
                      count = word(wide ? 60 : 48, 2), names = word(wide ? 62 : 50, 2);
    const std::size_t nameTable = word(sections + names * size + (wide ? 24 : 16), address);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = sections + i * size;
        if (elf.compare(nameTable + word(entry, 4), name.size() + 1, name.c_str(), name.size() + 1) == 0)
            return word(entry + (wide ? 24 : 16), address);
    }
    return 0;
}

// A library the loader maps whole but whose symbol lookup or relocations
// are damaged takes down whatever uses it: both tools try it in a child and
// refuse it with the cause, or use it when it still works; never a crash,
// never a silent end. The symbol table's hash with a bucket count beyond
// the file crashes the lookup; then random bytes in the first 4 KiB, seeded.
TEST_F(AuditionDamaged, ADamagedLibraryIsRefusedWithItsCauseOrUsedNeverACrash)
{
    const std::string library = contentOf(VESK_LIBRARY_PATH);
    const std::size_t hash = sectionOffset(library, ".gnu.hash");
    ASSERT_NE(hash, 0u);
    std::vector<std::string> damaged = {library};
    damaged[0][hash + 3] = '\x56';
    std::mt19937 random(20270105);
    for (int i = 0; i < 120; ++i) {
        std::string bytes = library;
        for (int n = std::uniform_int_distribution<int>(1, 5)(random); n > 0; --n)
            bytes[std::uniform_int_distribution<std::size_t>(0, 4095)(random)] =
                static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        damaged.push_back(bytes);
    }
    const std::string file = path("damaged.so");
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE("damaged library " + std::to_string(i));
        std::ofstream(file, std::ios::binary) << damaged[i];
        const int validated = runTool({file}, path(".stdout"), path(".stderr"), VESK_VALIDATE_PATH);
        const std::string said = contentOf(path(".stdout"));
        EXPECT_TRUE(validated == 0 || (validated == 1 && holds(said, "FAIL  [^\n]*[a-z]"))) << validated << said;
        if (i == 0) {
            EXPECT_TRUE(holds(said, "^FAIL  loading: cannot load .*damaged[.]so: looking up its exports crashed"))
                << said;
        }
        const RunResult auditioned = run({"--impulse", "--tail", "0.5", "--force", "--module", file, path("o.wav")});
        EXPECT_TRUE(auditioned.code == 0 || ((auditioned.code == 6 || auditioned.code == 7) &&
                                             holds(auditioned.err, "vesk-audition: [^\n]+")))
            << auditioned.code << auditioned.err;
        if (i == 0) {
            EXPECT_EQ(auditioned.code, 6);
        }
    }
}

// Where the reverberation takes longer to arrive than half a second (at
// 1000 Hz the longest path is over 3 s), the automatic tail waits for it,
// and lasts until it has decayed: the last second is 60 dB or more below the
// reverberation's peak (the dry impulse, frame 0, left out).
TEST_F(AuditionDamaged, AnAutomaticTailAtTheLowestRateHoldsTheReverberation)
{
    constexpr std::size_t rate = 1000;
    ASSERT_EQ(run({"--impulse", "--rate", std::to_string(rate), path("o.wav")}).code, 0);
    const std::vector<float> out = readFile(path("o.wav"));
    ASSERT_GT(out.size(), 2 * (rate + 1));
    float peak = 0.0f, lastSecond = 0.0f;
    for (std::size_t i = 2; i < out.size(); ++i) {
        peak = std::max(peak, std::fabs(out[i]));
        if (i >= out.size() - 2 * rate)
            lastSecond = std::max(lastSecond, std::fabs(out[i]));
    }
    ASSERT_GT(peak, 0.0f);
    EXPECT_LE(lastSecond, peak * 1e-3f) << "peak " << peak << " of " << out.size() / 2 << " frames";
}

// Two runs of the same render are the same bytes, and a float WAV's format
// chunk carries its extension's size.
TEST_F(AuditionDamaged, TheSameRenderGivesTheSameBytes)
{
    for (const char* bits : {"32f", "16"}) {
        SCOPED_TRACE(bits);
        ASSERT_EQ(run({"--demo", path("a.wav"), "--bits", bits, "--force"}).code, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // a time stamp would differ
        ASSERT_EQ(run({"--demo", path("b.wav"), "--bits", bits, "--force"}).code, 0);
        const std::string a = contentOf(path("a.wav"));
        EXPECT_EQ(a, contentOf(path("b.wav")));
        EXPECT_EQ(a.find("PEAK"), std::string::npos);
        const std::uint32_t formatSize = static_cast<unsigned char>(a[16]);
        EXPECT_EQ(formatSize, std::string(bits) == "32f" ? 18u : 16u);
        if (formatSize == 18) {
            EXPECT_EQ(a.substr(36, 2), std::string(2, '\0')) << "no extension";
        }
    }
}

// The signals whose default does not end a process, or that cannot be met.
bool endsAndCanBeCaught(int signal)
{
    for (int other : {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGURG, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU})
        if (signal == other)
            return false;
    // The C library keeps the real-time signals below SIGRTMIN for itself;
    // SIGXFSZ is met by the test below.
    return signal != SIGXFSZ && (signal < 32 || signal >= SIGRTMIN);
}

// Runs vesk-audition with `args` in a child whose output goes to `said`,
// every signal at its default and unblocked (other tests ignore SIGPIPE),
// after `prepare` ran in it.
pid_t startAudition(std::vector<std::string> args, const std::string& said, const std::function<void()>& prepare = [] {})
{
    args.insert(args.begin(), VESK_AUDITION_PATH);
    std::vector<char*> argv = execArguments(args);
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(out, 1);
        dup2(out, 2);
        for (int signal = 1; signal < NSIG; ++signal)
            std::signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        prepare();
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// Every signal from 1 to NSIG - 1 that ends a process and can be caught,
// real-time ones and faults included, leaves nothing behind: no part file,
// no report folder the run made.
TEST_F(AuditionDamaged, AnyCatchableEndingSignalLeavesNothing)
{
    int tried = 0;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (!endsAndCanBeCaught(signal))
            continue;
        SCOPED_TRACE(strsignal(signal));
        ++tried;
        const std::string folder = path("signal" + std::to_string(signal));
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        const pid_t child = startAudition({"--impulse", "--tail", "3600", "--rate", "768000", "--ir-report",
                                           folder + "/report", folder + "/o.wav"},
                                          path(".said"));
        ASSERT_TRUE(appears(folder + "/.o.wav.part-" + std::to_string(child)));
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(entriesOf(folder).empty()) << *entriesOf(folder).begin();
    }
    EXPECT_GT(tried, 50);
}

// A file-size limit fails the write in words ("File too large") and leaves
// nothing, instead of a signal ending the run.
TEST_F(AuditionDamaged, AFileSizeLimitIsAFailedWriteThatLeavesNothing)
{
    const std::string folder = path("limited");
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    const pid_t child = startAudition({"--demo", "--ir-report", folder + "/report", folder + "/o.wav"},
                                      path(".said"), [] {
                                          const rlimit limit{100 * 1024, 100 * 1024};
                                          setrlimit(RLIMIT_FSIZE, &limit);
                                      });
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 8) << status;
    EXPECT_TRUE(holds(contentOf(path(".said")), "cannot write .*o[.]wav: File too large")) << contentOf(path(".said"));
    EXPECT_TRUE(entriesOf(folder).empty()) << *entriesOf(folder).begin();
}

// Digital silence is said to be silent, not a level.
TEST_F(AuditionDamaged, SilenceIsSaidToBeSilent)
{
    const RunResult result = run({"--impulse", "--mix", "5", "--tail", "0", path("o.wav")});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.out.find("left: silent"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("dBFS"), std::string::npos) << result.out;
}

} // namespace
} // namespace vesk::test
