/*
 * Builds what the command says about itself, the usage text and the manual page, and finds options
 * for the argument parser. All three read one option table, so an entry's name, alias and help
 * text agree everywhere. The synopses and the prose are written out by hand and need their own
 * edit when an option changes.
 */
#include "usage.h"

namespace vesk::validate {

namespace {

// The two forms of the command, after its name.
const char* const synopses[] = {"LIBRARY [--profile NAME | --no-profile]", "--version | --help"};

// Roff may set a bare "-" as a hyphen, so each becomes "\-", as in "\-\-help", and can be copied
// from the page as typed. Nothing else is escaped: a backslash in the text would reach roff as it
// is.
std::string roff(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

// A synopsis as the page sets it: options in bold, the names the user
// gives (all capitals) in italics, the brackets and bars as they are.
std::string synopsisRoff(const std::string& synopsis)
{
    std::string out, word;
    // Styles the word gathered so far and starts the next. "[--profile NAME" comes out as the
    // bracket, a bold option, a space and an italic NAME; an empty word, as between a space and a
    // bracket, adds nothing.
    const auto flush = [&]() {
        const bool option = word.rfind("--", 0) == 0;
        const bool named = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
        out += option ? "\\fB" + roff(word) + "\\fR" : named ? "\\fI" + word + "\\fR" : word;
        word.clear();
    };
    for (char c : synopsis) {
        if (c == ' ' || c == '[' || c == ']' || c == '|') {
            flush();
            out += c;
        } else {
            word += c;
        }
    }
    // "--version | --help" ends in a word with no separator after it, which would be lost without
    // this last flush.
    flush();
    return out;
}

} // namespace

// Only a whole name or alias matches, so "--profile=X" finds nothing unless the table lists it,
// and main reports it as unknown. The pointer leads into the table itself, so the caller has
// nothing to free.
const OptionSpec* findOption(const std::string& arg)
{
    for (const OptionSpec& option : optionTable)
        if (arg == option.name || (option.alias != nullptr && arg == option.alias))
            return &option;
    return nullptr;
}

std::string usageText()
{
    std::string text;
    // The seven spaces are as wide as "usage: ", so the command names line up.
    for (const char* synopsis : synopses)
        text += std::string(text.empty() ? "usage: " : "       ") + "vesk-validate " + synopsis + "\n";
    text += "\n"
            "Checks a module library as a careful host would, one line per check, and\n"
            "exits 0 only when all pass. A module's own profile follows the generic\n"
            "checks when the library names it, or when --profile does. LIBRARY is a\n"
            "path: a name without a slash is a file in this folder, never one the\n"
            "system finds elsewhere.\n"
            "\n";
    for (const OptionSpec& option : optionTable) {
        std::string head = std::string("  ") + (option.alias ? std::string(option.alias) + ", " : "") +
                           option.name + (option.value ? std::string(" ") + option.value : "");
        const std::size_t column = 20;
        // Help starts at column 20: a head of 14 characters gets 6 spaces, and one of 20 or more
        // gets a single space, so the subtraction cannot wrap below zero.
        text += head + std::string(head.size() < column ? column - head.size() : 1, ' ') + option.help + "\n";
    }
    return text;
}

// The path is the one part that varies with the caller. It opens a line of the page, where roff
// would take a leading dot for a request, so it should start with a slash as the build's path
// does.
std::string manualPage(const std::string& installedLibrary)
{
    std::string page = ".TH VESK-VALIDATE 1 \"\" \"vesk-reverb\" \"User Commands\"\n"
                       ".SH NAME\nvesk-validate \\- check a module library as a careful host would\n"
                       ".SH SYNOPSIS\n";
    bool first = true;
    for (const char* synopsis : synopses) {
        // Roff joins adjacent lines into one paragraph; the .br before the second synopsis keeps
        // the two forms on separate lines.
        page += std::string(first ? "" : ".br\n") + ".B vesk-validate\n" + synopsisRoff(synopsis) + "\n";
        first = false;
    }
    page += ".SH DESCRIPTION\n.B vesk-validate\n"
            "loads a module library through its two exports and checks what a careful "
            "host relies on, one line per check: the description and every record word, "
            "the pin table, lifecycles, block sizes from 0 to 4096 with random sizes and "
            "start offsets, sample rates from 8000 to 192000, outputs inside guard zones, "
            "finite and normal outputs whatever the controls, honest sleep and idle "
            "watching, and an unchanged floating-point control state. These generic "
            "checks find the pins through the module's own descriptions and hold for any "
            "module of the interface. When the library says it is Vesk-Reverb, or with "
            "\\fB\\-\\-profile\\fR Vesk-Reverb, that module's own profile follows: its names, "
            "flags and version line, its pin table, and how it sleeps and watches its "
            "input. It ends with \\fIN\\fR passed, \\fIM\\fR failed. This package's module library is\n" +
            roff(installedLibrary) +
            ".\n.PP\n"
            "\\fILIBRARY\\fR is a path, as for every other program: a name without a slash "
            "is the file of that name in the current folder, never a library the system "
            "would find elsewhere. A folder is said to be one. A usage error names the "
            "problem in one line (an unknown option, \\fB\\-\\-profile\\fR without a name or "
            "with one that is no profile, a second library) before the usage.\n"
            ".SH OPTIONS\n";
    // .TP takes the next line as the tag and the text after it as the indented body, so the
    // newline between the names and the help is what separates them.
    for (const OptionSpec& option : optionTable)
        page += ".TP\n" + (option.alias ? "\\fB" + roff(option.alias) + "\\fR, " : std::string()) + "\\fB" +
                roff(option.name) + "\\fR" + (option.value ? " \\fI" + roff(option.value) + "\\fR" : std::string()) +
                "\n" + roff(option.help) + "\n";
    // These statuses restate main's return values, so a change there needs one here too.
    page += ".SH EXIT STATUS\n0 when every check passes (and for \\fB\\-\\-help\\fR and \\fB\\-\\-version\\fR), 1 "
            "when one fails or the library cannot be loaded (a file cut short or damaged, whose headers point past "
            "its end, or whose loading crashes, fails the loading check with the reason), 2 on a usage error.\n"
            ".SH SEE ALSO\n.BR vesk-audition (1)\n";
    return page;
}

} // namespace vesk::validate
