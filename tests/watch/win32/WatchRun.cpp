#include "tests/watch/WatchRun.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

namespace kestavo::test {

struct WatchRun::Process {
    HANDLE process = nullptr;
    DWORD id = 0;
};

namespace {

// Quoted as the program's runtime splits its command line: no argument of
// ours holds a double quote or ends in a backslash.
std::string Quoted(const std::string& argument) {
    return "\"" + argument + "\"";
}

// Writable by the child while the test reads along.
HANDLE OpenCapture(const std::string& path) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

WatchRun::WatchRun(const std::vector<std::string>& arguments, const std::string& folder,
                   const WatchOptions& /*options*/)
    : process_(std::make_unique<Process>()) {
    std::string command = Quoted(WatchProgram());
    for (const auto& argument : arguments) {
        command += " " + Quoted(argument);
    }
    HANDLE out = OpenCapture(capture_.PathOf("out"));
    HANDLE err = OpenCapture(capture_.PathOf("err"));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // A console of its own, as in a console window of its own, and a
    // process group of its own, so that console events reach it alone.
    const bool started = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                         CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP, nullptr,
                                        folder.c_str(), &startup, &process) != 0;
    CloseHandle(out);
    CloseHandle(err);
    if (!started) {
        throw std::runtime_error("cannot start " + command);
    }
    CloseHandle(process.hThread);
    process_->process = process.hProcess;
    process_->id = process.dwProcessId;
}

WatchRun::~WatchRun() {
    if (!status_) {
        TerminateProcess(process_->process, 99);
        WaitForSingleObject(process_->process, INFINITE);
    }
    CloseHandle(process_->process);
}

std::optional<int> WatchRun::WaitForExit(std::chrono::milliseconds timeout) {
    if (!status_ && WaitForSingleObject(process_->process, static_cast<DWORD>(timeout.count())) ==
                        WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process_->process, &code);
        status_ = static_cast<int>(code);
    }
    return status_;
}

bool WatchRun::RequestEnd(EndRequest request) {
    if (status_) {
        return false;
    }
    // An event is sent within a console: the test joins the program's for
    // the moment, ignoring the event itself.
    FreeConsole();
    if (AttachConsole(process_->id) == 0) {
        return false;
    }
    SetConsoleCtrlHandler(nullptr, TRUE);
    const BOOL sent = GenerateConsoleCtrlEvent(
        request == EndRequest::CtrlC ? CTRL_C_EVENT : CTRL_BREAK_EVENT, process_->id);
    FreeConsole();
    return sent != 0;
}

std::string WatchProgram() {
    // The build names it by its path on the building Linux machine, which
    // Wine shows as drive Z:.
    std::string path = KESTAVO_WATCH;
    if (path.starts_with('/')) {
        path.insert(0, "Z:");
    }
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace kestavo::test
