#include "tests/support/ChildProcess.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/support/TempFolder.h"

namespace kestavo::test {
namespace {

constexpr DWORD kChildTimeoutMs = 60000;

// Quoted as the child's runtime splits its command line: no argument of
// ours holds a double quote.
std::string Quoted(const std::string& argument) {
    return "\"" + argument + "\"";
}

int HoldFileMode(const std::vector<std::string>& arguments) {
    if (arguments.size() != 3) {
        return 2;
    }
    const auto access = static_cast<DWORD>(std::strtoul(arguments[1].c_str(), nullptr, 0));
    const auto share = static_cast<DWORD>(std::strtoul(arguments[2].c_str(), nullptr, 0));
    HANDLE file = CreateFileA(arguments[0].c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    const char answer = file == INVALID_HANDLE_VALUE ? 'N' : 'Y';
    DWORD count = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &answer, 1, &count, nullptr);
    // Hold until the parent closes our input.
    char ignored = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &ignored, 1, &count, nullptr) != 0 &&
           count > 0) {
    }
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    return 0;
}

const ChildModeRegistration holdFile("hold-file", HoldFileMode);

// Arguments: path, chunks, chunk size, pause in milliseconds.
int RecordMode(const std::vector<std::string>& arguments) {
    if (arguments.size() != 4) {
        return 2;
    }
    const auto chunks = static_cast<int>(std::strtol(arguments[1].c_str(), nullptr, 0));
    const auto chunkSize = static_cast<std::size_t>(std::strtoul(arguments[2].c_str(), nullptr, 0));
    const auto pause = static_cast<DWORD>(std::strtoul(arguments[3].c_str(), nullptr, 0));
    // Sharing everything, as a recorder that lets players read along does.
    HANDLE file = CreateFileA(arguments[0].c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 2;
    }
    DWORD count = 0;
    for (int i = 0; i < chunks; ++i) {
        const std::string chunk = PatternBytes(chunkSize, static_cast<unsigned>(i));
        if (WriteFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &count, nullptr) == 0 ||
            count != chunk.size()) {
            return 2;
        }
        Sleep(pause);
    }
    std::string seen(chunkSize, '\0');
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    const bool untouched =
        ReadFile(file, seen.data(), static_cast<DWORD>(seen.size()), &count, nullptr) != 0 &&
        count == seen.size() && seen == PatternBytes(chunkSize, 0);
    // Told before the close, so that whoever sees the file opened
    // afterwards also sees the signal.
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "c", 1, &count, nullptr);
    CloseHandle(file);
    return untouched ? 0 : 3;
}

const ChildModeRegistration record("record", RecordMode);

// CreateProcessA, tried again a few times: under Wine, with several test
// programs starting processes at once, a start now and then fails although
// the same command starts the next time (about one in 300 runs of the
// failed-write tests). The tests are about what the child does, not about
// Wine's process start; a failed attempt is said on the standard error.
bool StartProcess(std::string& command, bool inheritHandles, STARTUPINFOA& startup,
                  PROCESS_INFORMATION& process, DWORD& error) {
    constexpr int kAttempts = 5;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, inheritHandles ? TRUE : FALSE,
                           0, nullptr, nullptr, &startup, &process) != 0) {
            return true;
        }
        error = GetLastError();
        (void)std::fprintf(stderr, "CreateProcessA failed (error %lu), attempt %d of %d: %s\n",
                           error, attempt, kAttempts, command.c_str());
        Sleep(DWORD{100} * static_cast<DWORD>(attempt));
    }
    return false;
}

// Starts this program in `mode` with `arguments`; its standard input and
// output are pipes whose other ends are returned.
HANDLE StartChildMode(const std::string& mode, const std::string& arguments, HANDLE& input,
                      HANDLE& output) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    if (CreatePipe(&childInput, &input, &inheritable, 0) == 0 ||
        CreatePipe(&output, &childOutput, &inheritable, 0) == 0) {
        throw std::runtime_error("cannot create pipes");
    }
    // Our ends stay ours, so the child sees its input end when we close it.
    SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);

    std::string command = Quoted(SelfPath()) + " --child " + mode + " " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    DWORD error = 0;
    const bool started = StartProcess(command, true, startup, process, error);
    CloseHandle(childInput);
    CloseHandle(childOutput);
    if (!started) {
        CloseHandle(input);
        CloseHandle(output);
        throw std::runtime_error("cannot start the child in mode " + mode + " (error " +
                                 std::to_string(error) + ")");
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD AccessOf(Access access) {
    switch (access) {
        case Access::Read:
            return GENERIC_READ;
        case Access::Write:
            return GENERIC_WRITE;
        case Access::ReadWrite:
            return GENERIC_READ | GENERIC_WRITE;
        case Access::Append:
            return FILE_APPEND_DATA;
    }
    return GENERIC_READ;
}

}  // namespace

struct FileHolder::Child {
    HANDLE process = nullptr;
    HANDLE control = nullptr;  // closing it tells the child to close and end
};

std::string SelfPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

FileHolder::FileHolder(const std::string& path, Access access)
    : FileHolder(path, AccessOf(access), kShareAll) {}

FileHolder::FileHolder(const std::string& path, unsigned long access, unsigned long share)
    : child_(std::make_unique<Child>()) {
    HANDLE answers = nullptr;
    child_->process = StartChildMode(
        "hold-file", Quoted(path) + " " + std::to_string(access) + " " + std::to_string(share),
        child_->control, answers);
    char answer = 'N';
    DWORD count = 0;
    ReadFile(answers, &answer, 1, &count, nullptr);
    CloseHandle(answers);
    opened_ = count == 1 && answer == 'Y';
}

FileHolder::~FileHolder() {
    Release();
}

void FileHolder::Release() {
    if (!child_) {
        return;
    }
    if (child_->control != nullptr) {
        CloseHandle(child_->control);
        child_->control = nullptr;
    }
    if (child_->process != nullptr) {
        WaitForSingleObject(child_->process, kChildTimeoutMs);
        CloseHandle(child_->process);
        child_->process = nullptr;
    }
}

namespace {

// The Unix name Wine gives a Windows path; empty outside Wine.
std::string UnixNameOf(const std::string& path) {
    // cppcheck-suppress cstyleCast ; a function pointer type, not a cast
    using ToUnixName = char*(CDECL*)(LPCWSTR);
    const auto toUnixName = reinterpret_cast<ToUnixName>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (toUnixName == nullptr || length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length);
    char* unixName = toUnixName(wide.c_str());
    if (unixName == nullptr) {
        return {};
    }
    std::string name = unixName;
    HeapFree(GetProcessHeap(), 0, unixName);
    return name;
}

bool Opens(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

std::string FirstLineOf(const std::string& path) {
    std::string line;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char text[64] = {};
        if (std::fgets(text, sizeof text, file) != nullptr) {
            line = text;
        }
        (void)std::fclose(file);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

}  // namespace

bool RunUnderFileSizeLimit(const std::string& mode, const std::vector<std::string>& arguments,
                           const std::string& resultPath, std::uint64_t limitBytes) {
    // Wine hands back no process for a Unix program, so the shell itself
    // notes how the child ended, outside the limit: a child that ends
    // without a result is told at once, with its status, instead of being
    // waited for until the time runs out.
    const std::string statusPath = resultPath + ".status";
    const std::string unixStatusPath = UnixNameOf(statusPath);
    if (unixStatusPath.empty()) {
        (void)std::fprintf(stderr, "no Unix name for %s: not under Wine?\n", statusPath.c_str());
        return false;
    }
    // Single quotes for the shell; the paths hold none. ulimit counts
    // blocks of 512 bytes.
    std::string inner = "(trap '' XFSZ; ulimit -f " + std::to_string(limitBytes / 512) +
                        "; exec wine '" + SelfPath() + "' --child " + mode;
    for (const auto& argument : arguments) {
        inner += " '" + argument + "'";
    }
    inner += "); echo $? >'" + unixStatusPath + "'";
    std::string command = "/bin/sh -c " + Quoted(inner);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    DWORD error = 0;
    if (!StartProcess(command, false, startup, process, error)) {
        return false;
    }
    if (process.hThread != nullptr) {
        CloseHandle(process.hThread);
    }
    if (process.hProcess != nullptr) {
        CloseHandle(process.hProcess);
    }
    // The result counts once it can be opened, not once its name is there:
    // the child's rename holds the file open with delete access for a
    // moment after the name appears, and an open that shares no deletion
    // (the caller's std::ifstream) fails meanwhile, which read as an empty
    // result. Wine closes an ended child's files a moment after its Unix
    // process is gone, so a status without a result is given that moment.
    constexpr DWORD kPollMs = 50;
    constexpr DWORD kAfterTheEndMs = 2000;
    DWORD endedFor = 0;
    for (DWORD waited = 0; waited < kChildTimeoutMs; waited += kPollMs) {
        if (Opens(resultPath)) {
            return true;
        }
        if (GetFileAttributesA(statusPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
            endedFor += kPollMs;
            if (endedFor > kAfterTheEndMs) {
                (void)std::fprintf(stderr,
                                   "the child in mode %s ended with status %s and no result\n",
                                   mode.c_str(), FirstLineOf(statusPath).c_str());
                return false;
            }
        }
        Sleep(kPollMs);
    }
    (void)std::fprintf(stderr, "the child in mode %s %s\n", mode.c_str(),
                       GetFileAttributesA(statusPath.c_str()) == INVALID_FILE_ATTRIBUTES
                           ? "still runs"
                           : "ended without a result");
    return false;
}

struct Recorder::Child {
    HANDLE process = nullptr;
    HANDLE input = nullptr;
    HANDLE closedSignal = nullptr;  // readable once the recorder is closing
};

Recorder::Recorder(const std::string& path, int chunks, std::size_t chunkSize,
                   std::chrono::milliseconds pause)
    : child_(std::make_unique<Child>()), chunks_(chunks), chunkSize_(chunkSize) {
    child_->process =
        StartChildMode("record",
                       Quoted(path) + " " + std::to_string(chunks) + " " +
                           std::to_string(chunkSize) + " " + std::to_string(pause.count()),
                       child_->input, child_->closedSignal);
}

Recorder::~Recorder() {
    Wait();
    CloseHandle(child_->input);
    CloseHandle(child_->closedSignal);
}

bool Recorder::HasClosed() {
    DWORD available = 0;
    if (!closed_ &&
        PeekNamedPipe(child_->closedSignal, nullptr, 0, nullptr, &available, nullptr) != 0) {
        closed_ = available > 0;
    }
    return closed_;
}

int Recorder::Wait() {
    if (child_->process == nullptr) {
        return -1;
    }
    DWORD status = 0;
    const bool ended = WaitForSingleObject(child_->process, kChildTimeoutMs) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(child_->process, &status) != 0;
    CloseHandle(child_->process);
    child_->process = nullptr;
    closed_ = true;
    return ended ? static_cast<int>(status) : -1;
}

}  // namespace kestavo::test
