#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kestavo::platform {

// MAX_PATH, without <windows.h>; FolderPath.cpp checks that they agree.
inline constexpr std::size_t kWin32MaxPath = 260;

// A folder's absolute path, from which the full names of its files are
// built (Win32 has no openat). It has no trailing separator, except a
// root's, which is part of its name ("C:\", "\\server\share\").
class FolderPath {
  public:
    FolderPath() = default;

    // The absolute form of `path` now, so that later changes of the working
    // directory do not move the folder; an empty `path` is the working
    // directory. Empty when it does not fit in MAX_PATH.
    static FolderPath Of(std::string_view path);

    [[nodiscard]] bool IsEmpty() const { return length_ == 0; }
    // Zero-terminated.
    [[nodiscard]] const char* CStr() const { return text_.data(); }

    // The full name of `name` in the folder, zero-terminated, into `into` of
    // `capacity` bytes; false when it does not fit.
    bool Join(const char* name, char* into, std::size_t capacity) const;

  private:
    std::array<char, kWin32MaxPath> text_{};
    std::size_t length_ = 0;
};

}  // namespace kestavo::platform
