#include "hostkit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "library_image.h"

namespace vesk::hostkit {

namespace {

// The trial's word for a library without both exports.
const std::string lacksExports = "lacks the module exports";

#ifdef _WIN32
// The tool's word for a loader that crashes, and the library being loaded.
void (*crashReport)(const std::string& error) = nullptr;
int crashExitCode = 1;
const std::string* loading = nullptr;

// The loader holds its lock while it crashes, so nothing that needs it
// (ExitProcess runs every library's detach) can follow.
LONG WINAPI loaderCrashed(EXCEPTION_POINTERS* exception)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
    crashReport("cannot load " + *loading + ": loading it crashed (exception " + code + ")");
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(crashExitCode));
    return EXCEPTION_CONTINUE_SEARCH;
}

void* loadLibrary(const std::string& path)
{
    if (crashReport == nullptr)
        return LoadLibraryA(path.c_str());
    loading = &path;
    const LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(loaderCrashed);
    void* handle = LoadLibraryA(path.c_str());
    SetUnhandledExceptionFilter(before);
    loading = nullptr;
    return handle;
}
void* findSymbol(void* handle, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void unloadLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
// The system's own words for why a library did not load ("The specified
// module could not be found.", "%1 is not a valid Win32 application." with
// the file for %1), and the code for searching.
std::string loadError(const std::string& path)
{
    const DWORD code = GetLastError();
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
        text[--length] = '\0';
    std::string message(text, length);
    for (std::size_t at = message.find("%1"); at != std::string::npos; at = message.find("%1", at + path.size()))
        message.replace(at, 2, path);
    return (message.empty() ? std::string() : message + " ") + "(error " + std::to_string(code) + ")";
}
#else
// A name is a path, as for every other program: dlopen searches the system's
// library path for a name without a slash, and would load a library of the
// same name from elsewhere.
void* loadLibrary(const std::string& path)
{
    const std::string place = path.find('/') == std::string::npos ? "./" + path : path;
    return dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void unloadLibrary(void* handle) { dlclose(handle); }
// dlerror's words, without the name it starts them with: the message names
// the file once.
std::string loadError(const std::string& path)
{
    const char* said = dlerror();
    std::string message = said != nullptr ? said : "unknown error";
    for (const std::string& name : {path, "./" + path})
        if (message.compare(0, name.size() + 2, name + ": ") == 0)
            return message.substr(name.size() + 2);
    return message;
}

#endif

} // namespace

std::unique_ptr<Library> Library::open(const std::string& path, std::string* error,
                                       const std::function<void(Library&)>& rehearsal)
{
    auto refuse = [&](const std::string& reason) {
        if (error != nullptr)
            *error = reason;
        return nullptr;
    };
    // Anything but a regular file (a FIFO would wait for a writer) is
    // refused before it is opened.
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return refuse("cannot load " + path + ": it is a folder, not a module library");
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        return refuse("cannot load " + path + ": it is not a regular file, so no module library");
    std::string damage = stat(path.c_str(), &status) == 0 ? libraryImageProblem(path) : "";
#ifndef _WIN32
    if (damage.empty())
        damage = trial(path, rehearsal);
#else
    static_cast<void>(rehearsal); // no child to try it in: whenLoadingCrashes
#endif
    if (damage == lacksExports)
        return refuse(path + " lacks the module exports");
    if (!damage.empty())
        return refuse("cannot load " + path + ": " + damage);
    void* handle = loadLibrary(path);
    if (handle == nullptr) {
        if (error != nullptr)
            *error = "cannot load " + path + ": " + loadError(path);
        return nullptr;
    }
    std::unique_ptr<Library> library(new Library);
    library->handle = handle;
    library->getModuleProperties = reinterpret_cast<GetModulePropertiesFunction>(
        findSymbol(handle, VESK_EXPORT_GET_MODULE_PROPERTIES));
    library->makeModule =
        reinterpret_cast<MakeModuleFunction>(findSymbol(handle, VESK_EXPORT_MAKE_MODULE));
    if (library->getModuleProperties == nullptr || library->makeModule == nullptr)
        return refuse(path + " lacks the module exports");
    return library;
}

void Library::whenLoadingCrashes(void (*report)(const std::string& error), int exitCode)
{
#ifdef _WIN32
    crashReport = report;
    crashExitCode = exitCode;
#else
    // A child process tries the library first: its crash is a failed load.
    static_cast<void>(report);
    static_cast<void>(exitCode);
#endif
}

Library::~Library()
{
    if (handle != nullptr)
        unloadLibrary(handle);
}

// A request made from inside makeModule arrives while record is still null; answer() can serve it
// because it works from the caller's record and from members that are already initialised.
Instance::Instance(MakeModuleFunction makeModule, bool withCallback)
{
    record = makeModule(0, 1, withCallback ? callback : nullptr, reinterpret_cast<intptr_t>(this));
}

Instance::~Instance()
{
    if (record != nullptr)
        close();
}

// Clearing record makes valid() false and keeps the destructor from closing a second time. No
// other call that goes through record may follow.
intptr_t Instance::close()
{
    const intptr_t answer = dispatch(DISPATCH_CLOSE);
    record = nullptr;
    return answer;
}

intptr_t Instance::dispatch(std::int32_t opcode, std::int32_t a, std::int32_t b, void* c, float d)
{
    return record->dispatcherEntry(record, opcode, a, b, c, d);
}

bool Instance::describePin(std::int32_t index, PinProperties& properties)
{
    return dispatch(DISPATCH_GET_PIN_PROPERTIES, index, 0, &properties) != 0;
}

// Drops the slots of an earlier call, list items included. With 256 samples and guards of 16, an
// audio pin's storage holds 288 floats, and its samples are 16 to 271.
void Instance::describePins(std::size_t bufferLength, std::int32_t limit, std::size_t guardLength)
{
    pins.clear();
    for (std::int32_t index = 0; index < limit; ++index) {
        PinSlot slot;
        if (!describePin(index, slot.properties))
            break;
        if (slot.properties.dataType == PIN_TYPE_AUDIO) {
            float guardValue;
            // Copies the bits, since converting the integer would give a large ordinary number and
            // lose the pattern.
            std::memcpy(&guardValue, &guardPattern, sizeof guardValue);
            slot.guard = guardLength;
            slot.storage.assign(bufferLength + 2 * guardLength, guardValue);
            std::fill_n(slot.storage.begin() + static_cast<std::ptrdiff_t>(guardLength),
                        bufferLength, 0.0f);
        }
        pins.push_back(std::move(slot));
    }
}

SampleSpan Instance::buffer(std::int32_t pin)
{
    // at() throws for an index that was not described, a negative one included. A pin without
    // storage gives an empty span, so fill() does nothing on it.
    PinSlot& slot = pins.at(pin);
    if (slot.storage.empty())
        return SampleSpan(nullptr, 0);
    return SampleSpan(slot.storage.data() + slot.guard, slot.storage.size() - 2 * slot.guard);
}

bool Instance::guardsIntact(std::int32_t pin) const
{
    const PinSlot& slot = pins.at(pin);
    // Compares bits because a NaN is unequal even to itself as a float. With no guards both ranges
    // are empty and the answer is true.
    auto intact = [](const float& sample) {
        std::uint32_t bits;
        std::memcpy(&bits, &sample, sizeof bits);
        return bits == guardPattern;
    };
    const auto first = slot.storage.begin();
    const auto guard = static_cast<std::ptrdiff_t>(slot.guard);
    return std::all_of(first, first + guard, intact) &&
           std::all_of(slot.storage.end() - guard, slot.storage.end(), intact);
}

void Instance::fill(std::int32_t pin, float value)
{
    const SampleSpan samples = buffer(pin);
    std::fill(samples.begin(), samples.end(), value);
}

// Audio pins receive the address of their first sample past the guard, list pins their 16-bit
// item; variables of other data types keep what they hold.
void Instance::storePinValues()
{
    for (PinSlot& slot : pins) {
        void* field = slot.properties.variableAddress;
        if (field == nullptr)
            continue;
        if (slot.properties.dataType == PIN_TYPE_AUDIO) {
            float* address = slot.storage.data() + slot.guard;
            std::memcpy(field, &address, sizeof address);
        } else if (slot.properties.dataType == PIN_TYPE_LIST) {
            std::memcpy(field, &slot.listItem, sizeof slot.listItem);
        }
    }
}

void Instance::process(std::int32_t start, std::int32_t count)
{
    storePinValues();
    processRaw(start, count);
}

void Instance::processRaw(std::int32_t start, std::int32_t count)
{
    record->processEntry(record->object, start, count);
}

void Instance::sendEvent(std::int32_t type, std::int32_t param1, std::int32_t param2,
                         intptr_t extra, std::int32_t timeStamp)
{
    const HostEvent event{timeStamp, type, param1, param2, extra};
    record->eventEntry(record->object, &event);
}

std::size_t Instance::countRequests(std::int32_t opcode) const
{
    return static_cast<std::size_t>(std::count_if(
        log.begin(), log.end(), [opcode](const HostRequest& r) { return r.opcode == opcode; }));
}

intptr_t VESK_CDECL Instance::callback(ModuleRecord* record, std::int32_t opcode, std::int32_t a,
                                       std::int32_t b, intptr_t c, std::int32_t d)
{
    return reinterpret_cast<Instance*>(record->hostData)->answer(record, opcode, a, b, c, d);
}

intptr_t Instance::answer(ModuleRecord* caller, std::int32_t opcode, std::int32_t a,
                          std::int32_t b, intptr_t c, std::int32_t d)
{
    log.push_back(HostRequest{opcode, a, b, c, d, caller->processEntry});
    auto indexed = [a](const auto& answers, auto fallback) {
        return a >= 0 && static_cast<std::size_t>(a) < answers.size() ? answers[a] : fallback;
    };
    switch (opcode) {
    case HOST_GET_PIN_COUNT:
        return pinCount >= 0 ? pinCount : static_cast<std::int32_t>(pins.size());
    case HOST_IS_PIN_CONNECTED:
        return indexed(connected, false) ? 1 : 0;
    case HOST_GET_SAMPLE_CLOCK: {
        const intptr_t now = sampleClock;
        sampleClock += sampleClockStep;
        return now;
    }
    case HOST_GET_PIN_BUFFER:
        return indexed(pinBufferAnswers, intptr_t{0});
    default:
        return 0;
    }
}

#ifndef _WIN32
namespace {

// How far the trial got, one byte for each step done; a refusal is its own
// byte, followed by the loader's words.
constexpr char steps[] = {'o', 'f', 'p', 'm', 'r', 'u'};
constexpr char refused = 'r', noExports = 'x';
const char* const stepNames[] = {"loading it", "looking up its exports", "asking for its module's properties",
                                 "making, opening and closing a module", "using it", "unloading it"};

void say(int pipe, const std::string& words)
{
    for (std::size_t at = 0; at < words.size();) {
        const ssize_t wrote = write(pipe, words.data() + at, words.size() - at);
        if (wrote <= 0 && errno != EINTR)
            return;
        at += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
}

} // namespace

void Library::rehearse(const std::string& path, int pipe, const std::function<void(Library&)>& rehearsal)
{
    // A crash must end the child, not run a handler of the tool's.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            std::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    void* handle = loadLibrary(path);
    if (handle == nullptr) {
        say(pipe, std::string(1, refused) + loadError(path));
        _exit(0);
    }
    say(pipe, std::string(1, steps[0]));
    const auto properties =
        reinterpret_cast<GetModulePropertiesFunction>(findSymbol(handle, VESK_EXPORT_GET_MODULE_PROPERTIES));
    const auto make = reinterpret_cast<MakeModuleFunction>(findSymbol(handle, VESK_EXPORT_MAKE_MODULE));
    if (properties == nullptr || make == nullptr) {
        say(pipe, std::string(1, noExports));
        _exit(0);
    }
    say(pipe, std::string(1, steps[1]));
    ModuleProperties described{};
    properties(0, &described);
    say(pipe, std::string(1, steps[2]));
    {
        Instance instance(make);
        if (instance.valid()) {
            instance.open();
            instance.close();
        }
    }
    say(pipe, std::string(1, steps[3]));
    if (rehearsal) {
        Library library;
        library.getModuleProperties = properties;
        library.makeModule = make;
        rehearsal(library);
    }
    say(pipe, std::string(1, steps[4]));
    unloadLibrary(handle);
    say(pipe, std::string(1, steps[5]));
    _exit(0);
}

// The system's loader trusts what it reads, and a damaged file can crash it,
// or the first calls into it, where no message is possible; a library's
// constructor may even end the process. So a child process does all a tool
// needs of the library first, to its unloading, and says so on a pipe; only
// that word is trusted. Empty when the library is fit to load here, else the reason.
std::string Library::trial(const std::string& path, const std::function<void(Library&)>& rehearsal)
{
    int ends[2];
    if (pipe(ends) != 0)
        return std::string("no pipe to try it through (") + std::strerror(errno) + ")";
    std::fflush(nullptr); // the child's copy of unwritten output is never written
    const pid_t child = fork();
    if (child < 0) {
        const int cause = errno;
        close(ends[0]);
        close(ends[1]);
        return std::string("no process to try it in (") + std::strerror(cause) + ")";
    }
    if (child == 0) {
        close(ends[0]);
        rehearse(path, ends[1], rehearsal);
    }
    close(ends[1]);
    std::string heard;
    char buffer[512];
    for (;;) {
        const ssize_t got = read(ends[0], buffer, sizeof buffer);
        if (got > 0)
            heard.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    close(ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return std::string("its trial was lost (") + std::strerror(errno) + ")";
    const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ended && !heard.empty() && heard[0] == refused)
        return heard.substr(1);
    if (ended && heard.size() == 2 && heard[1] == noExports)
        return lacksExports;
    if (ended && heard == std::string(steps, sizeof steps))
        return "";
    // The step under way when the child ended.
    std::size_t done = 0;
    while (done < heard.size() && done < sizeof steps && heard[done] == steps[done])
        ++done;
    const std::string step = stepNames[std::min(done, sizeof steps - 1)];
    if (WIFSIGNALED(status))
        return step + " crashed (" + strsignal(WTERMSIG(status)) + ")";
    const std::string exited = "it exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return done == 0 ? exited + " during loading" : exited + " while " + step;
}
#endif

} // namespace vesk::hostkit
