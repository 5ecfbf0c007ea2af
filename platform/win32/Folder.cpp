#include "platform/Folder.h"

#include <windows.h>

#include "platform/win32/FileInformation.h"
#include "platform/win32/FolderPath.h"

namespace kestavo::platform {

namespace {

// Passing through the folder is all that opening its files needs, and that
// access (unlike reading attributes alone) takes part in share checks, so the
// missing FILE_SHARE_DELETE keeps the folder from being renamed or removed.
constexpr DWORD kFolderAccess = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

bool IsDirectory(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(handle, &info) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

Folder Folder::Open(std::string_view path) {
    NativeFolder folder;
    folder.path = FolderPath::Of(path);
    if (folder.path.IsEmpty()) {
        return {};
    }
    // The recorder goes on creating and writing files in the folder; only
    // renaming or removing the folder itself is kept out.
    HANDLE directory =
        CreateFileA(folder.path.CStr(), kFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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
    if (!IsOpen() || name == nullptr || !native_.path.Join(name, path, sizeof path)) {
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
