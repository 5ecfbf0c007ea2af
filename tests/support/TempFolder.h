#pragma once

#include <string>
#include <string_view>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace kestavo::test {

// How this system joins a folder and a name, and the separators a full
// path's folders end at.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr std::string_view kPathSeparators = "\\/";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kPathSeparators = "/";
#endif

// A fresh folder under the system's temporary folder ($TMPDIR or /tmp on
// Linux), removed with all it holds, read-only files included.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Without a trailing separator.
    [[nodiscard]] const std::string& Path() const { return path_; }
    [[nodiscard]] std::string PathOf(std::string_view name) const;

    // Creates or replaces the file `name` with `content`.
    void Write(std::string_view name, std::string_view content) const;
#ifndef _WIN32
    // Linux: with these permission bits, whatever the umask.
    void Write(std::string_view name, std::string_view content, mode_t mode) const;
#endif
    // Empty when the file cannot be read.
    [[nodiscard]] std::string Read(std::string_view name) const;
    [[nodiscard]] bool Exists(std::string_view name) const;
    // Best effort: a test that relies on the folder checks Exists.
    void MakeFolder(std::string_view name) const;
    // No write permission at all: Linux's permission bits, the Windows
    // read-only attribute.
    void MakeReadOnly(std::string_view name) const;

  private:
    std::string path_;
};

// Makes `path` the working directory until the scope ends.
class ScopedWorkingDirectory {
  public:
    explicit ScopedWorkingDirectory(const std::string& path);
    ~ScopedWorkingDirectory();
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

  private:
    std::string previous_;
};

// n bytes that differ from position to position, so a shifted or partial
// copy shows.
std::string PatternBytes(std::size_t n, unsigned seed);

}  // namespace kestavo::test
