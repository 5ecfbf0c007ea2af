#include "platform/ExclusiveFile.h"

#include <cstring>

#include <windows.h>

#include "platform/win32/FolderPath.h"

// Share mode 0 is the whole of the exclusive open on Windows: the open fails
// while any other handle of the file is open, in any process, and while it
// is held every other open fails.

namespace kestavo::platform {
namespace {

HANDLE AsHandle(NativeHandle handle) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the seam keeps a HANDLE as an integer
    return reinterpret_cast<HANDLE>(handle);
}

bool IsBareName(const char* name) {
    // ':' would name an alternate data stream or a drive.
    return name != nullptr && *name != '\0' && std::strpbrk(name, "\\/:") == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// A plain file on a disk: no folder, no device, no pipe. For writing also no
// reparse point (symbolic link, junction) that would redirect the write, and
// no read-only file: an administrator (or root under Wine) could open one,
// but the user marked it as not to be changed.
bool IsPlainDiskFile(HANDLE handle, bool forWriting) {
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    constexpr DWORD kNotWritten = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
    return !forWriting || (info.dwFileAttributes & kNotWritten) == 0;
}

// An existing file with no sharing; kNoHandle unless it is a plain disk file.
NativeHandle OpenUnshared(const char* path, DWORD access, DWORD flags, bool forWriting) {
    HANDLE handle = CreateFileA(path, access, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return kNoHandle;
    }
    if (!IsPlainDiskFile(handle, forWriting)) {
        CloseHandle(handle);
        return kNoHandle;
    }
    return reinterpret_cast<NativeHandle>(handle);
}

}  // namespace

ExclusiveFile ExclusiveFile::OpenForReading(const char* name) {
    if (name == nullptr || *name == '\0') {
        return {};
    }
    const NativeHandle handle = OpenUnshared(name, GENERIC_READ, 0, false);
    return handle == kNoHandle ? ExclusiveFile() : ExclusiveFile(handle, false);
}

ExclusiveFile ExclusiveFile::OpenForWriting(const Folder& folder, const char* name) {
    if (!folder.IsOpen() || !IsBareName(name)) {
        return {};
    }
    // Room for a folder of MAX_PATH and a name of MAX_PATH; whether a path
    // that long opens is the system's to decide.
    char path[2 * MAX_PATH];
    if (!JoinPath(*FolderPathOf(folder.Native()), name, path, sizeof path)) {
        return {};
    }
    // The reparse point itself is opened, never its target, and then refused.
    const NativeHandle handle =
        OpenUnshared(path, GENERIC_WRITE, FILE_FLAG_OPEN_REPARSE_POINT, true);
    return handle == kNoHandle ? ExclusiveFile() : ExclusiveFile(handle, false);
}

std::optional<std::uint64_t> ExclusiveFile::Size() const {
    LARGE_INTEGER size{};
    if (!IsOpen() || GetFileSizeEx(AsHandle(handle_), &size) == 0 || size.QuadPart < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

// Not const: reading and writing move the file position.
// NOLINTNEXTLINE(readability-make-member-function-const)
IoResult ExclusiveFile::Read(std::span<std::byte> into) {
    // One call moves at most a DWORD's worth; the engine's blocks are small.
    if (!IsOpen() || into.size() > MAXDWORD) {
        return {};
    }
    DWORD count = 0;
    if (ReadFile(AsHandle(handle_), into.data(), static_cast<DWORD>(into.size()), &count,
                 nullptr) == 0) {
        return {};
    }
    return {true, count};
}

// NOLINTNEXTLINE(readability-make-member-function-const)
IoResult ExclusiveFile::Write(std::span<const std::byte> bytes) {
    if (!IsOpen() || bytes.size() > MAXDWORD) {
        return {};
    }
    DWORD count = 0;
    if (WriteFile(AsHandle(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &count,
                  nullptr) == 0) {
        return {false, count};
    }
    return {true, count};
}

void ExclusiveFile::Close() noexcept {
    if (handle_ != kNoHandle) {
        CloseHandle(AsHandle(handle_));
        handle_ = kNoHandle;
        leased_ = false;
    }
}

}  // namespace kestavo::platform
