#pragma once

#include "platform/win32/FolderPath.h"

namespace kestavo::platform {

// An open file: a HANDLE (void* in <windows.h>). Null is "none": CreateFileA
// never hands out a null handle, and INVALID_HANDLE_VALUE is turned into it.
struct NativeFile {
    void* handle = nullptr;

    [[nodiscard]] bool IsOpen() const { return handle != nullptr; }
};

// A folder: its absolute path and a handle on the folder itself. The handle
// is opened without FILE_SHARE_DELETE, so while it is held the folder cannot
// be renamed or removed and the path keeps naming the same folder.
struct NativeFolder {
    void* directory = nullptr;
    FolderPath path;

    [[nodiscard]] bool IsOpen() const { return directory != nullptr; }
};

// Something an event loop can wait on: an event HANDLE, signalled while it
// is ready. Null is "none".
struct NativeWaitable {
    void* handle = nullptr;

    [[nodiscard]] bool IsValid() const { return handle != nullptr; }
};

}  // namespace kestavo::platform
