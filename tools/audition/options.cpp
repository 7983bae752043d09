#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/version.h"

namespace vesk::audition {

namespace {

[[noreturn]] void usage(const std::string& message)
{
    throw Failure(EXIT_USAGE, message + " (see --help)");
}

double number(const std::string& option, const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || std::isnan(value))
        usage("'" + text + "' is not a number for " + option);
    return value;
}

int whole(const std::string& option, const std::string& text, long low, long high)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || value < low ||
        value > high)
        usage("'" + text + "' is not a whole number from " + std::to_string(low) + " to " +
              std::to_string(high) + " for " + option);
    return static_cast<int>(value);
}

std::vector<GatePoint> gateSchedule(const std::string& text)
{
    std::vector<GatePoint> points;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string item = text.substr(from, comma - from);
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos)
            usage("gate point '" + item + "' is not TIME:VOLTS");
        const double seconds = number("--gate", item.substr(0, colon));
        if (seconds < 0.0 || std::isinf(seconds))
            usage("gate time '" + item.substr(0, colon) + "' must be zero or more seconds");
        points.push_back({seconds, number("--gate", item.substr(colon + 1))});
        from = comma + 1;
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const GatePoint& a, const GatePoint& b) { return a.seconds < b.seconds; });
    return points;
}

} // namespace

const char* usageText()
{
    return "usage: vesk-audition [options] (INPUT | --impulse | --demo) [OUTPUT]\n"
           "\n"
           "Renders audio through the Vesk-Reverb module library, driving it as the host does.\n"
           "INPUT is a mono or stereo WAV, AIFF or FLAC file (- reads standard input);\n"
           "OUTPUT is written in stereo (- writes a WAV to standard output).\n"
           "\n"
           "controls, in volts as the host shows them (held to each pin's range):\n"
           "  --size V --width V --damp V   (default 5)\n"
           "  --mix V                       (default 0; -5 and below bypasses)\n"
           "  --mode normal|freeze|gated    (default normal)\n"
           "  --gate T:V[,T:V...]           Gate volts from each time in seconds on\n"
           "  --sleep yes|no                Use Sleep Mode? (default yes)\n"
           "host settings:\n"
           "  --block N                     samples per block (default 1024); a Gated\n"
           "                                release lasts N calls\n"
           "  --call N                      samples per process call, at most the block\n"
           "                                (default: the block size)\n"
           "  --rate HZ                     sample rate of --impulse and --demo (default\n"
           "                                44100); a file keeps its own, and a --rate\n"
           "                                that differs from it is refused\n"
           "  --input-status streaming|held how the inputs' statuses are reported: always\n"
           "                                streaming (default), or not streaming once an\n"
           "                                input has held one value for a block, as the\n"
           "                                LV2 edition reports them\n"
           "  --tail SECONDS|auto           rendering after the input ends (default auto:\n"
           "                                until the module sleeps or idles, or its outputs\n"
           "                                have been silent for half a second; at most 60 s)\n"
           "output:\n"
           "  the container follows OUTPUT's ending: .wav, .aiff or .aif, .flac\n"
           "  --format wav|aiff|flac        for a name without an ending (default: the\n"
           "                                input's, else wav); must agree with an ending\n"
           "  --bits 16|24|32f              samples (default: the input's where the\n"
           "                                container holds them, else 32f; 24 for FLAC)\n"
           "  --force                       replace existing files: OUTPUT and those of\n"
           "                                --ir-report (never an input)\n"
           "  --ir-report DIR               write ir.wav, ir.json and ir.png to DIR\n"
           "  --module PATH                 the module library to load\n"
           "  --quiet                       no progress bar\n"
           "  --version                     print the version and exit\n"
           "  --help                        print this and exit\n";
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    std::vector<std::string> positional;
    bool sourceGiven = false;
    auto setSource = [&](Source source) {
        if (sourceGiven)
            usage("give one input: a file, --impulse or --demo");
        sourceGiven = true;
        options.source = source;
    };

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            throw Failure(EXIT_OK, usageText());
        } else if (arg == "--version") {
            throw Failure(EXIT_OK, "vesk-audition " VESK_VERSION "\n");
        } else if (arg == "--impulse") {
            setSource(Source::Impulse);
        } else if (arg == "--demo") {
            setSource(Source::Demo);
        } else if (arg == "--size") {
            options.size = number(arg, value());
        } else if (arg == "--width") {
            options.width = number(arg, value());
        } else if (arg == "--damp") {
            options.damp = number(arg, value());
        } else if (arg == "--mix") {
            options.mix = number(arg, value());
        } else if (arg == "--gate") {
            options.gate = gateSchedule(value());
        } else if (arg == "--mode") {
            const std::string mode = value();
            if (mode == "normal")
                options.mode = normalMode;
            else if (mode == "freeze")
                options.mode = freezeMode;
            else if (mode == "gated")
                options.mode = gatedMode;
            else
                usage("--mode takes normal, freeze or gated");
        } else if (arg == "--input-status") {
            const std::string status = value();
            if (status != "streaming" && status != "held")
                usage("--input-status takes streaming or held");
            options.reportHeldInputs = status == "held";
        } else if (arg == "--sleep") {
            const std::string sleep = value();
            if (sleep != "yes" && sleep != "no")
                usage("--sleep takes yes or no");
            options.sleep = sleep == "yes";
        } else if (arg == "--block") {
            options.blockSize = whole(arg, value(), 1, 1 << 20);
        } else if (arg == "--call") {
            options.callSize = whole(arg, value(), 1, 1 << 20);
        } else if (arg == "--rate") {
            const double rate = number(arg, value());
            if (!(rate >= 1000.0 && rate <= 768000.0))
                usage("--rate must lie between 1000 and 768000");
            options.sampleRate = rate;
        } else if (arg == "--tail") {
            const std::string tail = value();
            if (tail == "auto") {
                options.tailSeconds.reset();
            } else {
                const double seconds = number(arg, tail);
                if (!(seconds >= 0.0 && seconds <= 3600.0))
                    usage("--tail must be auto or 0 to 3600 seconds");
                options.tailSeconds = seconds;
            }
        } else if (arg == "--format") {
            options.format = value();
            if (options.format != "wav" && options.format != "aiff" && options.format != "flac")
                usage("--format takes wav, aiff or flac");
        } else if (arg == "--bits") {
            options.bits = value();
            if (options.bits != "16" && options.bits != "24" && options.bits != "32f")
                usage("--bits takes 16, 24 or 32f");
        } else if (arg == "--module") {
            options.modulePath = value();
        } else if (arg == "--ir-report") {
            options.irReportDir = value();
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            usage("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }

    if (!sourceGiven) {
        if (positional.empty())
            usage("no input: give a file, --impulse or --demo");
        options.inputPath = positional.front();
        positional.erase(positional.begin());
    }
    if (positional.size() > 1)
        usage("too many file names");
    if (!positional.empty())
        options.outputPath = positional.front();
    if (options.callSize > options.blockSize)
        usage("--call must not exceed the block size (" + std::to_string(options.blockSize) + ")");
    if (options.outputPath.empty() && options.irReportDir.empty())
        usage("no OUTPUT file and no --ir-report");
    return options;
}

double gateAt(const std::vector<GatePoint>& schedule, double seconds)
{
    double volts = 0.0;
    for (const GatePoint& point : schedule) {
        if (point.seconds > seconds)
            break;
        volts = point.volts;
    }
    return volts;
}

} // namespace vesk::audition
