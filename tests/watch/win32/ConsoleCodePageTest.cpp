// kestavo-watch.exe in a console it shares with the shell that started it:
// for the run the console shows text in the program's code page (UTF-8,
// by its manifest), and afterwards the shell gets its own code page back.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/TempFolder.h"
#include "tests/watch/WatchRun.h"

namespace kestavo::test {
namespace {

// A code page that is neither UTF-8 nor, in practice, the console's first.
constexpr UINT kShellCodePage = 850;

// Polls `done` for up to ten seconds.
template <typename Condition>
bool WaitFor(Condition done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The test's own console, as a shell's window is, for the test's span.
class OwnConsole {
  public:
    OwnConsole() {
        FreeConsole();
        created_ = AllocConsole() != 0;
        // The Ctrl+C that ends the program reaches its group only, but the
        // test stays out of it regardless.
        SetConsoleCtrlHandler(nullptr, TRUE);
    }
    ~OwnConsole() {
        SetConsoleCtrlHandler(nullptr, FALSE);
        FreeConsole();
    }
    OwnConsole(const OwnConsole&) = delete;
    OwnConsole& operator=(const OwnConsole&) = delete;

    [[nodiscard]] bool Created() const { return created_; }

  private:
    bool created_ = false;
};

TEST(WatchConsoleTest, TheConsoleShowsUtf8ForTheRunAndItsOwnCodePageAfter) {
    const OwnConsole console;
    if (!console.Created()) {
        GTEST_SKIP() << "this system gives the test no console";
    }
    ASSERT_NE(SetConsoleOutputCP(kShellCodePage), 0);
    ASSERT_EQ(GetConsoleOutputCP(), kShellCodePage);

    TempFolder work;
    TempFolder recordings;
    work.Write("header.mpeg", PatternBytes(1024, 3));
    recordings.Write("Film.mpg", "the basic file");
    std::string command = "\"" + WatchProgram() + "\" \"" + recordings.PathOf("Film.mpg") + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The console is inherited, as a program started from cmd.exe gets it.
    ASSERT_NE(
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP,
                       nullptr, work.Path().c_str(), &startup, &process),
        0);
    CloseHandle(process.hThread);

    const bool utf8WhileRunning = WaitFor([] { return GetConsoleOutputCP() == CP_UTF8; });
    const bool stillRunning = WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, process.dwProcessId);
    const bool ended = WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0;
    DWORD status = 99;
    if (!ended) {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);

    EXPECT_TRUE(utf8WhileRunning) << "the console's code page: " << GetConsoleOutputCP();
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(ended);
    EXPECT_EQ(status, 0U);
    EXPECT_EQ(GetConsoleOutputCP(), kShellCodePage);
}

}  // namespace
}  // namespace kestavo::test
