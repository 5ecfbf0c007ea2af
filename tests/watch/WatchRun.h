#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace kestavo::test {

// The system's requests to end a console program.
enum class EndRequest {
#ifdef _WIN32
    CtrlC,
    CtrlBreak,
#else
    Terminate,  // SIGTERM
    Interrupt,  // SIGINT
    HangUp,     // SIGHUP
#endif
};

// Linux only: how the program is started besides its arguments.
struct WatchOptions {
    // Writes that would grow a file past this many bytes fall short, as on a
    // full disk (0: no limit). Standard output and error count too.
    std::uint64_t fileSizeLimit = 0;
    // Runs as the user nobody.
    bool asNobody = false;
    // Linux: in mount and PID namespaces of its own with a /proc of its
    // own, so that no process it may not look at is in sight (what it
    // cannot look at might hold a file). Its exit status is passed on; the
    // run cannot be sent signals.
    bool ownNamespaces = false;
};

// The real kestavo-watch, running in `folder` as a second process, its
// standard output and error going to files that the test reads while it
// runs: a line shows there only when the program flushed it.
class WatchRun {
  public:
    WatchRun(const std::vector<std::string>& arguments, const std::string& folder,
             const WatchOptions& options = {});
    // Kills the program if it still runs.
    ~WatchRun();
    WatchRun(const WatchRun&) = delete;
    WatchRun& operator=(const WatchRun&) = delete;

    // What the program has written so far; a Windows line end is read as a
    // plain newline, so that one table of lines serves both systems.
    [[nodiscard]] std::string Out() const;
    [[nodiscard]] std::string Err() const;
    // The whole lines of Out().
    [[nodiscard]] std::vector<std::string> OutLines() const;

    // Waits until Out() holds at least `count` whole lines; false when they
    // did not come in time.
    bool WaitForOutLines(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // The exit status once the program has ended, waiting at most
    // `timeout`; nothing while it still runs. -1 when it was killed.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // False when the system would not send the request (Wine sends no
    // Ctrl+Break) or the program has ended.
    bool RequestEnd(EndRequest request);

  private:
    struct Process;  // the system's handle on the child
    TempFolder capture_;
    std::unique_ptr<Process> process_;
    std::optional<int> status_;
};

// The kestavo-watch program that the tests run.
std::string WatchProgram();

}  // namespace kestavo::test
