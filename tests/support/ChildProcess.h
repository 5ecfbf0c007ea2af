#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace kestavo::test {

// Runs `body` in a forked child and returns its exit status; -1 when it was
// killed by a signal or did not end within `timeout` (then it is killed).
// The body must not use test assertions: it reports through its result.
int RunInChild(const std::function<int()>& body,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// In a child: become the unprivileged user "nobody", so that permissions
// apply as they do for a user (tests run as root). False on failure.
bool DropToNobody();
uid_t NobodyUid();
gid_t NobodyGid();

// A second process that holds a file open until Release() or destruction.
class FileHolder {
  public:
    // Opens `path` with `flags` in the child; `asNobody` drops privileges
    // first. Opened() tells whether the child's open succeeded.
    FileHolder(const std::string& path, int flags, bool asNobody = false);
    ~FileHolder();
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    [[nodiscard]] bool Opened() const { return opened_; }
    void Release();

  private:
    pid_t pid_ = -1;
    int control_ = -1;  // closing it tells the child to close the file and end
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

    // True once the recorder has closed the file (non-blocking).
    bool HasClosed();
    // Waits for the end: 0 when the file was left alone while open.
    int Wait();
    // What the recorder wrote, in full.
    [[nodiscard]] std::string Content() const;

  private:
    pid_t pid_ = -1;
    int closedSignal_ = -1;
    bool closed_ = false;
    int chunks_;
    std::size_t chunkSize_;
};

}  // namespace kestavo::test
