#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace kestavo::test {

// A test program can be started again as a child in a named mode:
// "<program> --child <mode> <arguments...>" (tests/support/TestMain.cpp).
// Each mode is a function that returns the child's exit status. A mode sees
// only its arguments, never the starting test's objects.
using ChildMode = int (*)(const std::vector<std::string>& arguments);

// Registers a mode at static initialisation.
struct ChildModeRegistration {
    ChildModeRegistration(const char* name, ChildMode mode);
};

// When argv asks for a child mode, runs it and returns true with its status.
bool RunChildModeIfAsked(int argc, char** argv, int& status);

// The running test program's own path.
std::string SelfPath();

// Runs this program again in `mode` with writes limited to the first
// `limitBytes` bytes of any file (a multiple of 512), as on a full disk:
// a write past the limit comes up short or fails. The child reports by
// PublishResult into `resultPath`; this waits for that file. False when the
// child could not be started or gave no result in time. On Windows the
// child is a Linux process (ulimit) that runs this program under Wine, so
// the result file counts against the limit too: use at least 512 there.
bool RunUnderFileSizeLimit(const std::string& mode, const std::vector<std::string>& arguments,
                           const std::string& resultPath, std::uint64_t limitBytes = 512);

// Writes `text` to `resultPath` so that it appears whole or not at all. In
// a child under RunUnderFileSizeLimit on Linux it lifts the limit first.
void PublishResult(const std::string& resultPath, const std::string& text);

// How a FileHolder opens its file. The holder itself lets every other
// opener in (Windows: shares everything), and never waits (Linux: a
// non-blocking open, which fails at once on a file another process holds a
// write lease on).
enum class Access { Read, Write, ReadWrite, Append };

// A second process that holds an existing file open until Release() or
// destruction.
class FileHolder {
  public:
    FileHolder(const std::string& path, Access access);
#ifdef _WIN32
    // Windows: CreateFileA's access and share mode.
    FileHolder(const std::string& path, unsigned long access, unsigned long share);
#else
    // Linux: open's flags (O_CREAT creates with 0644); `asNobody` drops to
    // the user nobody first.
    FileHolder(const std::string& path, int flags, bool asNobody = false);
#endif
    ~FileHolder();
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    // Whether the child's open succeeded.
    [[nodiscard]] bool Opened() const {
        return opened_;
    }
    void Release();

  private:
    struct Child;  // the system's handles on the child
    std::unique_ptr<Child> child_;
    bool opened_ = false;
};

// A second process that creates `path` and writes `chunks` chunks of
// `chunkSize` pattern bytes, `pause` apart, holding it open throughout,
// then closes it. Before closing it checks that its first chunk is still
// what it wrote: a header written while the file was open would show.
class Recorder {
  public:
    Recorder(const std::string& path, int chunks, std::size_t chunkSize,
             std::chrono::milliseconds pause);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // True once the recorder is closing the file (non-blocking): it says so
    // just before its close.
    bool HasClosed();
    // Waits for the end: 0 when the file was left alone while open.
    int Wait();
    // What the recorder wrote, in full.
    [[nodiscard]] std::string Content() const;

  private:
    struct Child;  // the system's handles on the child
    std::unique_ptr<Child> child_;
    bool closed_ = false;
    int chunks_;
    std::size_t chunkSize_;
};

#ifndef _WIN32
// Linux only, for rows that need a forked copy of the test itself.

// Runs `body` in a forked child and returns its exit status; -1 when it was
// killed by a signal or did not end within `timeout` (then it is killed).
// The body must not use test assertions: it reports through its result.
int RunInChild(const std::function<int()>& body,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Runs `body` as the first process of a PID and mount namespace of its own
// (needs root), so that /proc shows the processes of that namespace alone:
// those `body` starts, which it can make as it needs them (other users,
// dropped privileges), and no process of the machine that might hide from
// an ordinary user. Without `withProc` an empty folder lies over /proc, as
// in a sandbox without it. Mounts made inside vanish with it. Returns as
// RunInChild does; -2 when the namespaces cannot be made.
int RunInOwnNamespaces(const std::function<int()>& body, bool withProc = true,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Runs `body` in a mount namespace of its own (needs root) but among the
// machine's processes: its PID namespace is the machine's first one, as a
// program on the desktop has it. With `procOptions`, a new /proc mounted
// with them (for instance "hidepid=invisible") lies over the machine's.
// Returns as RunInOwnNamespaces does.
int RunInOwnMountNamespace(const std::function<int()>& body, const char* procOptions = nullptr,
                           std::chrono::milliseconds timeout = std::chrono::seconds(30));

// In a child: become the unprivileged user "nobody", so that permissions
// apply as they do for a user (tests run as root). False on failure.
bool DropToNobody();
// The same to a user and group of its own, which no other process of the
// machine has: what such a process may see of /proc depends on no other
// test running as nobody meanwhile.
bool DropToUnusedUser();
uid_t NobodyUid();
gid_t NobodyGid();

// In a child: writes past `bytes` are cut short or refused (EFBIG) instead
// of ending the process; lifting raises the limit to the hard limit again.
// False when the limit cannot be set.
bool LimitFileSize(std::uint64_t bytes);
bool LiftFileSizeLimit();

// A copy of the program at `program` in `folder`, which it opens to every
// user (0755), so that a child dropped to another user can run it: the
// build may lie in a folder only its owner may enter (a clone in /root).
// The copy's path; empty when it could not be made.
std::string ReachableCopy(const std::string& program, const std::string& folder);

#endif

}  // namespace kestavo::test
