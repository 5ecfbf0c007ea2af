#pragma once

#include <cstddef>

#include <windows.h>

#include "platform/NativeHandle.h"

namespace kestavo::platform {

// What a Folder holds on Win32, which has no openat: the folder's absolute
// path, from which the full names of its files are built, and a handle on
// the folder itself. The handle is opened without FILE_SHARE_DELETE, so
// while it is held the folder cannot be renamed or removed and the path
// keeps naming the same folder (as a process's working directory is kept).
struct FolderPath {
    HANDLE directory = INVALID_HANDLE_VALUE;
    char path[MAX_PATH] = {};  // no trailing separator, except a root's "C:\"
    std::size_t length = 0;
};

inline const FolderPath* FolderPathOf(NativeHandle handle) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the seam keeps the pointer as an integer
    return reinterpret_cast<const FolderPath*>(handle);
}

// The full name of `name` in `folder`, zero-terminated, into `into` of
// `capacity` bytes; false when it does not fit.
bool JoinPath(const FolderPath& folder, const char* name, char* into, std::size_t capacity);

}  // namespace kestavo::platform
