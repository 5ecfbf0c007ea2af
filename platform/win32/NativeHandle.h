#pragma once

#include <array>
#include <cstddef>

namespace kestavo::platform {

// MAX_PATH, without <windows.h>; Folder.cpp checks that they agree.
inline constexpr std::size_t kWin32MaxPath = 260;

// An open file: a HANDLE (void* in <windows.h>). Null is "none": CreateFileA
// never hands out a null handle, and INVALID_HANDLE_VALUE is turned into it.
struct NativeFile {
    void* handle = nullptr;

    [[nodiscard]] bool IsOpen() const { return handle != nullptr; }
};

// A folder, as Win32 has no openat: its absolute path, from which the full
// names of its files are built, and a handle on the folder itself. The
// handle is opened without FILE_SHARE_DELETE, so while it is held the folder
// cannot be renamed or removed and the path keeps naming the same folder.
struct NativeFolder {
    void* directory = nullptr;
    std::array<char, kWin32MaxPath> path{};  // no trailing separator, except a root's "C:\"
    std::size_t length = 0;

    [[nodiscard]] bool IsOpen() const { return directory != nullptr; }
};

// Something an event loop can wait on: an event HANDLE, signalled while it
// is ready. Null is "none".
struct NativeWaitable {
    void* handle = nullptr;

    [[nodiscard]] bool IsValid() const { return handle != nullptr; }
};

}  // namespace kestavo::platform
