/*
 * Turns the command line into an Options value and produces the help text and the manual page. All
 * three walk optionTable, which makeOptionTable fills from the shared pin settings followed by
 * this tool's own entries, so an option added there is parsed and documented together.
 * parseOptions gathers its state in a Parse, lets the matching table entry change it, then sorts
 * the bare names into input and output and checks the result as a whole. Refusals, and also --help
 * and --version, leave by throwing Failure, which main turns into output and an exit status.
 */
#include "options.h"

#include <algorithm>
#include <cmath>

#include "host/version.h"
#include "module_hosts/choice_words.h"
#include "module_hosts/numbers.h"
#include "module_hosts/pin_settings.h"
#include "module_hosts/render_limits.h"

namespace vesk::audition {

namespace {

// Never returns, so callers can use a value straight after their check without an else branch.
// main puts the program's name in front of the message.
[[noreturn]] void usage(const std::string& message)
{
    throw Failure(EXIT_USAGE, message + " (see --help)");
}

// A value of one of the settings whose limits every host of ours shares.
double limited(hosts::Setting setting, const std::string& option, const std::string& text)
{
    double value = 0.0;
    std::string refusal;
    if (!hosts::readSetting(setting, text, option, &value, &refusal))
        usage(refusal);
    return value;
}

// Returns its argument by reference, so the result lives only as long as the string passed in; the
// callers assign it to an option at once. An empty name is refused because main takes an empty
// modulePath or irReportDir to mean that the option was not given.
const std::string& named(const char* option, const std::string& name)
{
    if (name.empty())
        usage(std::string(option) + " needs a name, not an empty one");
    return name;
}

} // namespace

namespace {

// What parsing has gathered so far.
struct Parse {
    Options options;
    // Also tells parseOptions whether the first bare name is the input or already the output.
    bool sourceGiven = false;
    void setSource(Source source)
    {
        // Any second call is refused, so --impulse given twice is an error just as --impulse with
        // --demo is.
        if (sourceGiven)
            usage("give one input: a file, --impulse or --demo");
        sourceGiven = true;
        options.source = source;
    }
};

// One option: its name, its value's name (empty for a flag), what it does
// (lines of help), and how it changes the options: a pin's setting, read as
// every host of ours reads it, or a function of its own. An entry without a
// name heads a group. The usage text, the manual page and the parser all
// read this table.
struct OptionSpec {
    std::string name;
    std::string value;
    std::string help;
    // Null in headings and in pin entries. The parser reads a null here on a named entry as a
    // pin's option and dereferences `pin`, so a named entry must set one of the two.
    void (*apply)(Parse&, const std::string& value, const char* name);
    const hosts::PinSetting* pin;
};

// Which of `words` `value` is; a usage error naming them when none.
int choice(const std::string& value, const char* name, const std::vector<std::string>& words)
{
    // The result is an index into `words`, so a caller that tests it depends on the order of its
    // list.
    std::string error;
    const int found = hosts::readChoice(value, name, words, &error);
    if (found < 0)
        usage(error);
    return found;
}

// The separator goes in front of each word once the text has something in it, so none trails:
// normal, freeze and gated with "|" give "normal|freeze|gated".
std::string joined(const std::vector<std::string>& words, const char* between)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : between) + word;
    return text;
}

// A pin's option, named, shown and read as the table beside the pin set
// says: "--size V", "--mode normal|freeze|gated".
OptionSpec pinOption(const hosts::PinSetting& setting)
{
    std::string value;
    switch (setting.form) {
    case hosts::SettingForm::volts:
        value = "V";
        break;
    case hosts::SettingForm::schedule:
        value = "T:V[,T:V...]";
        break;
    case hosts::SettingForm::list:
    case hosts::SettingForm::toggle:
        value = joined(hosts::wordsOf(setting), "|");
        break;
    }
    std::string help = setting.help;
    const std::size_t at = help.find("{}");
    // The first "{}" in a pin's help stands for its setting in a default-constructed PinValues, so
    // the help takes the default from the pin set and does not repeat it by hand.
    if (at != std::string::npos)
        help.replace(at, 2, hosts::pinSettingText(setting, hosts::PinValues(), {}));
    // The entry keeps the address of `setting`, which must therefore outlive the table. The value
    // text must not be empty either, or the parser would take the option for a flag and leave its
    // value among the file names.
    return {std::string("--") + setting.key, value, help, nullptr, &setting};
}

std::vector<OptionSpec> makeOptionTable()
{
    std::vector<OptionSpec> table = {
        {{}, {}, "controls, in volts as the host shows them (held to each pin's range):", nullptr, nullptr}};
    // Iterating by reference matters: pinOption stores the address, and a copy made for the loop
    // would be gone after each pass.
    for (const hosts::PinSetting& setting : hosts::pinSettings)
        table.push_back(pinOption(setting));
    // The functions capture nothing, which lets them convert to the plain pointer in OptionSpec;
    // all they change comes in through Parse. Those of --version and --help throw Failure with
    // EXIT_OK, which main prints to standard output, so they act at once: an unknown option after
    // --help goes unnoticed, while one before it is refused first.
    const OptionSpec others[] = {
        {{}, {}, "host settings:", nullptr, nullptr},
        {"--block", "N", "samples per block (default " + std::to_string(hosts::RenderSettings().blockSize) + ", the host's; " + hosts::rangeText(hosts::Setting::block) + "); a\nGated release lasts N calls, so --block 64 gives about 93 ms",
         [](Parse& p, const std::string& v, const char* n) { p.options.render.blockSize = static_cast<int>(limited(hosts::Setting::block, n, v)); }, nullptr},
        {"--call", "N", "samples per process call, at most the block (default:\nthe block size)",
         [](Parse& p, const std::string& v, const char* n) { p.options.render.callSize = static_cast<int>(limited(hosts::Setting::call, n, v)); }, nullptr},
        {"--rate", "HZ", "sample rate of --impulse and --demo (default " + hosts::spelled(hosts::RenderSettings().sampleRate) + "; " + hosts::rangeText(hosts::Setting::sampleRate) + "); a\nfile keeps its own, and a --rate that differs from it is\nrefused",
         [](Parse& p, const std::string& v, const char* n) {
             // Kept apart from render.sampleRate so that main can tell a rate that was asked for
             // from the default: only a given one is compared with the input file's own.
             p.options.sampleRate = limited(hosts::Setting::sampleRate, n, v);
         }, nullptr},
        {"--input-status", "streaming|held", "the inputs' statuses: streaming throughout (default),\nor not streaming once an input has held one value for a\nblock, as the LV2 edition reports them",
         [](Parse& p, const std::string& v, const char* n) {
             // "held" is at index 1 of the list, so that word turns the reporting on and
             // "streaming" turns it off.
             p.options.render.reportHeldInputs = choice(v, n, {"streaming", "held"}) == 1;
         }, nullptr},
        {"--tail", "SECONDS|auto", "rendering after the input ends, " + hosts::rangeText(hosts::Setting::tail) + " (default auto:\nuntil the module sleeps or idles, or everything has been\nsilent for half a second; at most " + hosts::spelled(hosts::longestAutomaticTail) + " s)",
         [](Parse& p, const std::string& v, const char* n) {
             // Has its own reader instead of limited() because the word auto is accepted beside a
             // number.
             std::string refusal;
             if (!hosts::readTail(v, n, &p.options.render.tailSeconds, &refusal))
                 usage(refusal);
         }, nullptr},
        {{}, {}, "output (its container follows OUTPUT's ending: .wav, .aiff or .aif, .flac):", nullptr, nullptr},
        {"--format", "wav|aiff|flac", "the container of a name without an ending (default:\nthe input's, else wav); must agree with an ending",
         [](Parse& p, const std::string& v, const char* n) {
             // Called only to refuse other words; the index is dropped and the word itself is
             // stored, to be passed to outputFormat later.
             choice(v, n, {"wav", "aiff", "flac"});
             p.options.format = v;
         }, nullptr},
        {"--bits", "16|24|32f", "samples (default: the input's where the container\nholds them, else 32f; 24 for FLAC)",
         [](Parse& p, const std::string& v, const char* n) {
             choice(v, n, {"16", "24", "32f"});
             p.options.bits = v;
         }, nullptr},
        {"--force", {}, "replace existing files: OUTPUT and those of --ir-report\n(never an input)",
         [](Parse& p, const std::string&, const char*) { p.options.force = true; }, nullptr},
        {"--ir-report", "DIR", "write ir.wav, ir.json and ir.png to DIR",
         [](Parse& p, const std::string& v, const char* n) { p.options.irReportDir = named(n, v); }, nullptr},
        {"--module", "PATH", "the module library to load",
         [](Parse& p, const std::string& v, const char* n) { p.options.modulePath = named(n, v); }, nullptr},
        {{}, {}, "other:", nullptr, nullptr},
        {"--impulse", {}, "render a unit impulse instead of INPUT",
         [](Parse& p, const std::string&, const char*) { p.setSource(Source::Impulse); }, nullptr},
        {"--demo", {}, "render plucked notes and a chord instead of INPUT",
         [](Parse& p, const std::string&, const char*) { p.setSource(Source::Demo); }, nullptr},
        {"--quiet", {}, "no progress bar",
         [](Parse& p, const std::string&, const char*) { p.options.quiet = true; }, nullptr},
        {"--version", {}, "print the version and exit",
         [](Parse&, const std::string&, const char*) { throw Failure(EXIT_OK, "vesk-audition " VESK_VERSION "\n"); }, nullptr},
        {"--help", {}, "print this and exit",
         [](Parse&, const std::string&, const char*) { throw Failure(EXIT_OK, usageText()); }, nullptr},
    };
    table.insert(table.end(), std::begin(others), std::end(others));
    return table;
}

// Built once at program start, so whatever makeOptionTable reads from the hosts namespace has to
// be usable during static initialization. The --help function comes back to this table through
// usageText, but only when parsing calls it, after the table is complete.
const std::vector<OptionSpec> optionTable = makeOptionTable();

const char* const synopsis = "vesk-audition [options] (INPUT | --impulse | --demo) [OUTPUT]";

} // namespace

std::string usageText()
{
    std::string text = std::string("usage: ") + synopsis + "\n\n"
                       "Renders audio through the Vesk-Reverb module library as the host drives it.\n"
                       "INPUT is a mono or stereo WAV, AIFF or FLAC file (- reads standard input);\n"
                       "OUTPUT is written in stereo (- writes a WAV to standard output).\n";
    for (const OptionSpec& option : optionTable) {
        if (option.name.empty()) {
            text += std::string("\n") + option.help + "\n";
            continue;
        }
        std::string head = "  " + option.name + (!option.value.empty() ? " " + option.value : "");
        // The help, worded to fit beside the names in 80 columns.
        const std::size_t column = 32, width = 80 - column;
        std::vector<std::string> lines(1);
        std::string word;
        // The loop adds a word only when it meets a separator, so the space at the end makes sure
        // the last word is not lost. Line breaks in the table count as spaces here: the text is
        // wrapped afresh.
        const std::string help = option.help + " ";
        for (char c : help) {
            if (c != ' ' && c != '\n') {
                word += c;
                continue;
            }
            // The 1 is the space before the word: a line of 42 characters takes a word of five
            // (48), one of 44 does not (50). A word longer than the width gets a line to itself,
            // uncut, since an empty line is never closed.
            if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width)
                lines.emplace_back();
            lines.back() += (lines.back().empty() ? "" : " ") + word;
            word.clear();
        }
        // At least two spaces must separate a name from its help, so a head of up to 30 characters
        // shares the line. "  --input-status streaming|held" has 31 and stands alone, with its
        // help starting on the next line.
        if (head.size() + 1 >= column)
            text += head + "\n";
        else
            text += head + std::string(column - head.size(), ' ') + lines.front() + "\n";
        // Starts at 0 when the head stood alone and at 1 when the first line of help was already
        // printed beside it.
        for (std::size_t i = head.size() + 1 >= column ? 0 : 1; i < lines.size(); ++i)
            text += std::string(column, ' ') + lines[i] + "\n";
    }
    return text;
}

std::string manualPage()
{
    // Escapes table text for the page: "--block" becomes "\-\-block", so the dashes print as plain
    // minus signs that can be copied. Joining the lines keeps a continuation that begins with a
    // dot from being read as a request. Nothing else is escaped, so a backslash in the table's
    // text would reach roff as it is.
    auto roff = [](const std::string& text) {
        std::string out;
        for (char c : text)
            out += c == '-' ? std::string("\\-") : c == '\n' ? std::string(" ") : std::string(1, c);
        return out;
    };
    // The fixed prose carries its own escapes and does not go through roff(), which would turn its
    // line breaks, and with them its requests, into spaces.
    std::string page =
        ".TH VESK-AUDITION 1 \"\" \"vesk-reverb\" \"User Commands\"\n"
        ".SH NAME\nvesk-audition \\- render audio through the Vesk-Reverb module as its host drives it\n"
        ".SH SYNOPSIS\n.B vesk-audition\n[\\fIoptions\\fR] (\\fIINPUT\\fR | \\fB\\-\\-impulse\\fR | \\fB\\-\\-demo\\fR) "
        "[\\fIOUTPUT\\fR]\n"
        ".SH DESCRIPTION\n.B vesk-audition\n"
        "loads the Vesk-Reverb module library through its two exports and drives one instance exactly as the "
        "modular host does, the same order of requests, events and blocks every time, so that what it renders "
        "is what the host will play. INPUT is a mono or stereo WAV, AIFF or FLAC file (\\- reads standard "
        "input, a file or a pipe: a FLAC, an AIFF, or a WAV whose length is left open, is read to its end); "
        "OUTPUT is written in stereo (\\- writes a WAV to standard output, never to a terminal). The render is a "
        "stream: its memory stays the same whatever the input's length. A file that ends before its header says "
        "is rendered as far as it goes, and the run says both counts; audio the decoder finds damaged, or an "
        "input with no audio, is refused with status 3 and the reason. Every file a run would write, and the "
        "folder of an \\fB\\-\\-ir\\-report\\fR, is checked before anything is rendered: an existing file is refused unless \\fB\\-\\-force\\fR is given, and an input (standard "
        "input too, when it is a file, and the file standard output is opened on) is never written, by whatever name. Each file is written under a hidden "
        "name beside it and takes its own only when it is whole; without \\fB\\-\\-force\\fR, a file that "
        "appears at that name meanwhile is left as it is and the run ends with status 5. With "
        "\\fB\\-\\-force\\fR a regular file is replaced whole, keeping its mode, and a symbolic link's target "
        "is replaced and the link kept. A device or FIFO is written to in place and needs no "
        "\\fB\\-\\-force\\fR: nothing is replaced. SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 or any other "
        "signal that ends a process and can be caught, real-time signals and faults included (SIGXFSZ is ignored, "
        "so a write past a file-size limit fails as File too large), leave the folders as they were at any moment, plus only "
        "the files the run had finished, and a run that fails leaves nothing of its own; the files of an \\fB\\-\\-ir\\-report\\fR "
        "take their names together or not at all: when one of them cannot take its name, the others give theirs "
        "back, and files they replaced are restored. The summary reports the samples an integer format clipped and those that "
        "were not finite, and how long a Gated release lasts when it is longer than a second.\n"
        ".SH OPTIONS\n";
    for (const OptionSpec& option : optionTable) {
        if (option.name.empty()) {
            page += ".PP\n" + roff(option.help) + "\n";
            continue;
        }
        page += ".TP\n\\fB" + roff(option.name) + "\\fR" +
                (!option.value.empty() ? " \\fI" + roff(option.value) + "\\fR" : std::string()) + "\n" + roff(option.help) +
                "\n";
    }
    page += ".SH LIMITS\n";
    // Each enumerator from 0 up to count serves as an index into hosts::limits, so the enum and
    // that table must keep the same order, with count last.
    for (int setting = 0; setting < static_cast<int>(hosts::Setting::count); ++setting) {
        const hosts::Limit& limit = hosts::limits[setting];
        page += ".TP\n" + roff(limit.what) + "\n" + (limit.whole ? "a whole number, " : "") +
                roff(hosts::rangeText(static_cast<hosts::Setting>(setting))) + "\n";
    }
    page += ".PP\nA call is at most the block. An automatic tail lasts at most " +
            hosts::spelled(hosts::longestAutomaticTail) +
            " s. Numbers are written in decimals, with an optional sign, fraction and exponent: no spaces, no "
            "hexadecimal, no infinity.\n"
            ".SH ENVIRONMENT\n.TP\n.B VESK_PYTHON\n"
            "the Python that draws ir.png for \\fB\\-\\-ir\\-report\\fR; it must import numpy and matplotlib, "
            "and when it cannot, the run says why and draws no ir.png. Unset, the python3 on PATH and then "
            "/usr/bin/python3 are tried.\n";
    // These numbers are typed out, not taken from the EXIT_ constants, so changing a status means
    // changing this text too.
    page += ".SH EXIT STATUS\n0 on success; 2 usage, 3 unreadable input (one whose decoder stops short of its header's frames with bytes "
            "left, or after skipping damage, is damaged; only one whose bytes end early is rendered as cut short), 4 more than two channels, 5 an output "
            "exists (or is an input), 6 no module library (or not a regular file), or one cut short, damaged, or that "
            "crashed or exited while a child process tried it (loading, its exports, its properties, a module made, "
            "opened and closed, a moment rendered, unloading; a constructor that exits only when the library is "
            "loaded again, for the run, cannot be caught), 7 the "
            "library made no instance, 8 writing failed. "
            "Each failure is one line that says why.\n"
            ".SH SEE ALSO\n.BR vesk-validate (1),\n/usr/share/doc/vesk-reverb/vesk-reverb-manual.html\n";
    return page;
}

Options parseOptions(int argc, char** argv)
{
    Parse parse;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const OptionSpec* found = nullptr;
        // Names are compared whole, so "--block=64" matches nothing and is refused as unknown. -h
        // is matched here and has no entry of its own, so the help does not list it.
        for (const OptionSpec& option : optionTable)
            if (!option.name.empty() && (arg == option.name || (arg == "-h" && option.name == "--help")))
                found = &option;
        if (found != nullptr) {
            std::string value;
            if (!found->value.empty()) {
                if (i + 1 >= argc)
                    usage(arg + " needs a value");
                // The next argument is taken whatever it looks like, which lets a negative voltage
                // through as a value. Advancing i keeps it from being parsed again as an option.
                value = argv[++i];
            }
            std::string refusal;
            // Both ways get the name from the table and not the argument as typed, for use in
            // messages.
            if (found->apply != nullptr)
                found->apply(parse, value, found->name.c_str());
            else if (!hosts::readPinSetting(*found->pin, value, found->name, &parse.options.render.pins,
                                            &parse.options.render.gate, &refusal))
                usage(refusal);
        } else if (arg == "--") {
            // What follows are names, even those that begin with a dash.
            positional.insert(positional.end(), argv + i + 1, argv + argc);
            // The rest has been taken as a whole, so the loop must not see it again.
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            usage("unknown option " + arg);
        } else {
            // A lone "-" arrives here because the test above asks for more than one character; it
            // stands for standard input or output. An empty argument arrives too and is refused
            // below.
            positional.push_back(arg);
        }
    }
    // Checked before the names are given their roles, because an empty outputPath later means that
    // no OUTPUT was given.
    for (const std::string& name : positional)
        if (name.empty())
            usage("an empty name is no file's name");

    Options& options = parse.options;
    // Where an option chose the source, every bare name is an output: "--impulse out.wav" writes
    // out.wav, while "in.wav out.wav" reads the first and writes the second. This waits until all
    // arguments are read, so --impulse may also follow the name.
    if (!parse.sourceGiven) {
        if (positional.empty())
            usage("no input: give a file, --impulse or --demo");
        options.inputPath = positional.front();
        // With the input removed, both cases leave at most one name, the output, and share the
        // checks below.
        positional.erase(positional.begin());
    }
    if (positional.size() > 1)
        usage("too many file names");
    if (!positional.empty())
        options.outputPath = positional.front();
    // Compared only now because --call and --block may come in either order: "--call 256 --block
    // 64" must be judged by the final block size, not by the default.
    if (options.render.callSize > options.render.blockSize)
        usage(hosts::callRefusal("--call", options.render.blockSize));
    // A run has to produce something, but a report alone is enough. The input is still required
    // then, since the check for one has already been made above.
    if (options.outputPath.empty() && options.irReportDir.empty())
        usage("no OUTPUT file and no --ir-report");
    return options;
}

} // namespace vesk::audition
