#pragma once

#include <string>
#include <string_view>

namespace kestavo::test {

// A fresh folder under the user's temporary folder, removed with all it
// holds (read-only files included).
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Without a trailing separator.
    [[nodiscard]] const std::string& Path() const { return path_; }
    [[nodiscard]] std::string PathOf(std::string_view name) const;

    void Write(std::string_view name, std::string_view content) const;
    // Empty when the file cannot be read.
    [[nodiscard]] std::string Read(std::string_view name) const;
    [[nodiscard]] bool Exists(std::string_view name) const;
    void MakeFolder(std::string_view name) const;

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
