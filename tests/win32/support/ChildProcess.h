#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kestavo::test {

// A test program can be started again as a child in a named mode:
// "<program> --child <mode> <arguments...>". Each mode is a function that
// returns the child's exit status.
using ChildMode = int (*)(const std::vector<std::string>& arguments);

// Registers a mode at static initialisation.
struct ChildModeRegistration {
    ChildModeRegistration(const char* name, ChildMode mode);
};

// When argv asks for a child mode, runs it and returns true with its status.
bool RunChildModeIfAsked(int argc, char** argv, int& status);

// The running test program's own path.
std::string SelfPath();

// A second process that holds `path` open with `access` and `share` (the
// arguments of CreateFileA) until Release() or destruction.
class FileHolder {
  public:
    FileHolder(const std::string& path, DWORD access, DWORD share);
    ~FileHolder();
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    // Whether the child's open succeeded.
    [[nodiscard]] bool Opened() const { return opened_; }
    void Release();

  private:
    HANDLE process_ = nullptr;
    HANDLE control_ = nullptr;  // closing it tells the child to close and end
    bool opened_ = false;
};

// Runs this program again in `mode`, as a Linux process with a file size
// limit of 512 bytes and SIGXFSZ ignored, so that writes past that size
// fail or come up short, as on a full disk. Wine does not wait for a Linux
// child, so the child reports by creating `resultPath` when it is done
// (see PublishResult); this waits for that file. False when the child
// could not be started or gave no result in time.
bool RunUnderFileSizeLimit(const std::string& mode, const std::vector<std::string>& arguments,
                           const std::string& resultPath);

// Writes `text` to `resultPath` so that it appears whole or not at all.
void PublishResult(const std::string& resultPath, const std::string& text);

}  // namespace kestavo::test
