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
std::string loadError(const std::string&)
{
    const char* message = dlerror();
    return message != nullptr ? message : "unknown error";
}

// The system's loader trusts what it reads, and a damaged file can crash it
// where no message is possible. So a child process loads the library first
// and tells whether loading ended at all; the library the tool then uses is
// loaded here, exactly as before. Empty when the load ended, with or without
// success.
std::string loaderCrash(const std::string& path)
{
    constexpr int loaded = 0, refused = 3;
    const pid_t child = fork();
    if (child < 0)
        return ""; // no child to spare: load as before
    if (child == 0) {
        // The crash must end the child, not be reported by a handler of the tool's.
        std::signal(SIGBUS, SIG_DFL);
        std::signal(SIGSEGV, SIG_DFL);
        _exit(loadLibrary(path) != nullptr ? loaded : refused);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return "";
    if (WIFEXITED(status) && (WEXITSTATUS(status) == loaded || WEXITSTATUS(status) == refused))
        return "";
    if (WIFSIGNALED(status))
        return std::string("loading it crashed (") + strsignal(WTERMSIG(status)) + ")";
    return "loading it ended the process with status " + std::to_string(WEXITSTATUS(status));
}
#endif

} // namespace

std::unique_ptr<Library> Library::open(const std::string& path, std::string* error)
{
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        if (error != nullptr)
            *error = "cannot load " + path + ": it is a folder, not a module library";
        return nullptr;
    }
    std::string damage = stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? libraryImageProblem(path) : "";
#ifndef _WIN32
    if (damage.empty())
        damage = loaderCrash(path);
#endif
    if (!damage.empty()) {
        if (error != nullptr)
            *error = "cannot load " + path + ": " + damage;
        return nullptr;
    }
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
    if (library->getModuleProperties == nullptr || library->makeModule == nullptr) {
        if (error != nullptr)
            *error = path + " lacks the module exports";
        return nullptr;
    }
    return library;
}

void Library::whenLoadingCrashes(void (*report)(const std::string& error), int exitCode)
{
#ifdef _WIN32
    crashReport = report;
    crashExitCode = exitCode;
#else
    // A child process tries the load first: its crash is a failed load.
    static_cast<void>(report);
    static_cast<void>(exitCode);
#endif
}

Library::~Library()
{
    if (handle != nullptr)
        unloadLibrary(handle);
}

Instance::Instance(MakeModuleFunction makeModule, bool withCallback)
{
    record = makeModule(0, 1, withCallback ? callback : nullptr, reinterpret_cast<intptr_t>(this));
}

Instance::~Instance()
{
    if (record != nullptr)
        close();
}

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

void Instance::describePins(std::size_t bufferLength, std::int32_t limit, std::size_t guardLength)
{
    pins.clear();
    for (std::int32_t index = 0; index < limit; ++index) {
        PinSlot slot;
        if (!describePin(index, slot.properties))
            break;
        if (slot.properties.dataType == PIN_TYPE_AUDIO) {
            float guardValue;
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
    PinSlot& slot = pins.at(pin);
    if (slot.storage.empty())
        return SampleSpan(nullptr, 0);
    return SampleSpan(slot.storage.data() + slot.guard, slot.storage.size() - 2 * slot.guard);
}

bool Instance::guardsIntact(std::int32_t pin) const
{
    const PinSlot& slot = pins.at(pin);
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

} // namespace vesk::hostkit
