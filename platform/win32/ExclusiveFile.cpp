#include "platform/ExclusiveFile.h"

#include <algorithm>
#include <cstring>

#include <windows.h>

#include "platform/win32/FileInformation.h"

// The share mode is the whole of the exclusive open on Windows. Share mode 0
// (for writing): the open fails while any other handle of the file is open,
// in any process, and while it is held every other open fails. Reading
// shares with readers only: the open fails while a handle that may write is
// open, and while it is held every open that would write fails.

namespace kestavo::platform {
namespace {

bool IsBareName(const char* name) {
    // ':' would name an alternate data stream or a drive.
    return name != nullptr && *name != '\0' && std::strpbrk(name, "\\/:") == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// What a failed CreateFileA says about the file.
OpenFailure FailureOfError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return OpenFailure::NotThere;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return OpenFailure::Held;
        case ERROR_ACCESS_DENIED:  // a read-only file, or no permission
        case ERROR_WRITE_PROTECT:
            return OpenFailure::Refused;
        case ERROR_INVALID_NAME:
            return OpenFailure::NotRegular;
        default:
            return OpenFailure::IoError;
    }
}

// A plain file on a disk: no folder, no device, no pipe. For writing also no
// reparse point (symbolic link, junction) that would redirect the write, no
// read-only file (an administrator, or root under Wine, could open one, but
// the user marked it as not to be changed), no file with a second name
// (hard link) and none the caller keeps apart.
OpenFailure CheckPlainDiskFile(HANDLE handle, bool forWriting,
                               std::span<const FileIdentity> refused) {
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return OpenFailure::NotRegular;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) == 0) {
        return OpenFailure::IoError;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return OpenFailure::NotRegular;
    }
    if (!forWriting) {
        return OpenFailure::None;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return OpenFailure::NotRegular;
    }
    const bool refusedIdentity =
        std::find(refused.begin(), refused.end(), IdentityOfInformation(info)) != refused.end();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 || info.nNumberOfLinks != 1 ||
        refusedIdentity) {
        return OpenFailure::Refused;
    }
    return OpenFailure::None;
}

// Opened, or why not.
struct Attempt {
    NativeFile file;
    OpenFailure failure = OpenFailure::None;
};

// An existing file shared only as `share` says (0: not at all); none
// unless it is a plain disk file. Under share mode 0 nobody else can open
// the file while the checks run; under FILE_SHARE_READ nobody can write it.
Attempt OpenExisting(const char* path, DWORD access, DWORD share, DWORD flags, bool forWriting,
                     std::span<const FileIdentity> refused) {
    HANDLE handle = CreateFileA(path, access, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder is refused as access denied; it is no file to wait on.
        const DWORD attributes = GetFileAttributesA(path);
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return {{}, OpenFailure::NotRegular};
        }
        return {{}, FailureOfError(error)};
    }
    const OpenFailure failure = CheckPlainDiskFile(handle, forWriting, refused);
    if (failure != OpenFailure::None) {
        CloseHandle(handle);
        return {{}, failure};
    }
    return {{handle}};
}

}  // namespace

ExclusiveFile ExclusiveFile::OpenForReading(const char* name) {
    if (name == nullptr || *name == '\0') {
        return ExclusiveFile(OpenFailure::NotThere);
    }
    // Other readers share it; a handle that may write makes this open fail,
    // and no handle that may write or delete it is let in while it lives.
    const Attempt attempt = OpenExisting(name, GENERIC_READ, FILE_SHARE_READ, 0, false, {});
    return FromAttempt(attempt.file, attempt.failure);
}

ExclusiveFile ExclusiveFile::OpenForWriting(const Folder& folder, const char* name,
                                            std::span<const FileIdentity> refused) {
    if (!folder.IsOpen() || !IsBareName(name)) {
        return ExclusiveFile(OpenFailure::NotRegular);
    }
    // Room for a folder of MAX_PATH and a name of MAX_PATH; whether a path
    // that long opens is the system's to decide.
    char path[2 * MAX_PATH];
    if (!folder.Native().path.Join(name, path, sizeof path)) {
        return ExclusiveFile(OpenFailure::NotRegular);
    }
    // The reparse point itself is opened, never its target, and then refused.
    const Attempt attempt = OpenExisting(path, GENERIC_READ | GENERIC_WRITE, 0,
                                         FILE_FLAG_OPEN_REPARSE_POINT, true, refused);
    return FromAttempt(attempt.file, attempt.failure);
}

FileIdentity ExclusiveFile::Identity() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!IsOpen() || GetFileInformationByHandle(native_.handle, &info) == 0) {
        return {};
    }
    return IdentityOfInformation(info);
}

std::optional<std::uint64_t> ExclusiveFile::Size() const {
    LARGE_INTEGER size{};
    if (!IsOpen() || GetFileSizeEx(native_.handle, &size) == 0 || size.QuadPart < 0) {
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
    if (ReadFile(native_.handle, into.data(), static_cast<DWORD>(into.size()), &count, nullptr) ==
        0) {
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
    if (WriteFile(native_.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &count,
                  nullptr) == 0) {
        return {};
    }
    return {true, count};
}

namespace {

// A synchronous handle takes the offset from the OVERLAPPED record and the
// call still waits for the transfer.
OVERLAPPED AtOffset(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
    return at;
}

}  // namespace

// NOLINTNEXTLINE(readability-make-member-function-const)
IoResult ExclusiveFile::ReadAt(std::uint64_t offset, std::span<std::byte> into) {
    if (!IsOpen() || into.size() > MAXDWORD) {
        return {};
    }
    OVERLAPPED at = AtOffset(offset);
    DWORD count = 0;
    if (ReadFile(native_.handle, into.data(), static_cast<DWORD>(into.size()), &count, &at) == 0) {
        // Reading at or past the end is an empty read, not a failure.
        return GetLastError() == ERROR_HANDLE_EOF ? IoResult{true, 0} : IoResult{};
    }
    return {true, count};
}

// NOLINTNEXTLINE(readability-make-member-function-const)
IoResult ExclusiveFile::WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) {
    if (!IsOpen() || bytes.size() > MAXDWORD) {
        return {};
    }
    OVERLAPPED at = AtOffset(offset);
    DWORD count = 0;
    if (WriteFile(native_.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &count, &at) ==
        0) {
        return {};
    }
    return {true, count};
}

void ExclusiveFile::Unlock() noexcept {
    // Share mode 0 cannot be given up on an open handle; other opens fail at
    // once meanwhile, so nobody waits on it.
}

void ExclusiveFile::Close() noexcept {
    if (IsOpen()) {
        CloseHandle(native_.handle);
        native_ = {};
    }
}

}  // namespace kestavo::platform
