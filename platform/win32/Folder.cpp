#include "platform/Folder.h"

#include <cstring>

#include <windows.h>

#include "platform/win32/FileInformation.h"
#include "platform/win32/FolderPath.h"

namespace kestavo::platform {

static_assert(kWin32MaxPath == MAX_PATH);

bool JoinPath(const NativeFolder& folder, const char* name, char* into, std::size_t capacity) {
    const bool needsSeparator = folder.path[folder.length - 1] != '\\';
    const std::size_t nameLength = std::strlen(name);
    const std::size_t total = folder.length + (needsSeparator ? 1 : 0) + nameLength;
    if (total >= capacity) {
        return false;
    }
    std::memcpy(into, folder.path.data(), folder.length);
    std::size_t at = folder.length;
    if (needsSeparator) {
        into[at++] = '\\';
    }
    std::memcpy(into + at, name, nameLength + 1);
    return true;
}

namespace {

// Passing through the folder is all that opening its files needs, and that
// access (unlike reading attributes alone) takes part in share checks, so the
// missing FILE_SHARE_DELETE keeps the folder from being renamed or removed.
constexpr DWORD kFolderAccess = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// "C:\rec\" becomes "C:\rec"; a root such as "C:\" or "\\server\share\"
// keeps its separator, which is part of its name.
std::size_t TrimTrailingSeparators(const char* path, std::size_t length) {
    while (length > 1 && IsSeparator(path[length - 1]) && path[length - 2] != ':' &&
           !IsSeparator(path[length - 2])) {
        --length;
    }
    return length;
}

bool IsDirectory(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(handle, &info) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

Folder Folder::Open(std::string_view path) {
    // The chooser's path is not zero-terminated where the name begins.
    char given[MAX_PATH] = ".";
    if (!path.empty()) {
        if (path.size() >= sizeof given) {
            return {};
        }
        std::memcpy(given, path.data(), path.size());
        given[path.size()] = '\0';
    }
    NativeFolder folder;
    // Absolute now, so that later changes of the working directory do not
    // move the folder.
    const DWORD length = GetFullPathNameA(given, MAX_PATH, folder.path.data(), nullptr);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    folder.length = TrimTrailingSeparators(folder.path.data(), length);
    folder.path[folder.length] = '\0';
    // The recorder goes on creating and writing files in the folder; only
    // renaming or removing the folder itself is kept out.
    HANDLE directory =
        CreateFileA(folder.path.data(), kFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) {
        return {};
    }
    if (!IsDirectory(directory)) {
        CloseHandle(directory);
        return {};
    }
    folder.directory = directory;
    return Folder(folder);
}

FileIdentity Folder::IdentityOf(const char* name) const {
    char path[2 * MAX_PATH];
    if (!IsOpen() || name == nullptr || !JoinPath(native_, name, path, sizeof path)) {
        return {};
    }
    // No access asked for: the file's identity only, whoever has it open.
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) {
        return {};
    }
    return IdentityOfInformation(info);
}

// Share mode 0 tells every other opener apart; there is nothing to follow.
void Folder::FollowOpens() {}

void Folder::CatchUp() const {}

void Folder::Close() noexcept {
    if (native_.IsOpen()) {
        CloseHandle(native_.directory);
        native_ = {};
    }
}

}  // namespace kestavo::platform
