#include "platform/linux/settings/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>

namespace kestavo::platform {
namespace {

// Makes the folder's entries (a file created or renamed in it) survive a
// power loss.
void SyncFolder(const std::string& folder) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
}

std::string ParentOf(const std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    return slash == 0 ? std::string("/") : folder.substr(0, slash);
}

bool IsFolder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool CreateFolderPath(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    if (IsFolder(path)) {
        return true;
    }
    std::size_t end = 0;
    while (end != std::string::npos) {
        end = path.find('/', end + 1);
        const std::string folder = path.substr(0, end);
        if (mkdir(folder.c_str(), 0700) == 0) {
            // The new entry lives in the folder above; make it as lasting as the file.
            SyncFolder(ParentOf(folder));
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return IsFolder(path);
}

// O_EXCL: a symbolic link at the place, even one that leads nowhere, counts
// as there and creates nothing at its target.
bool CreateFileIfMissing(const SettingsFileLocation& location) {
    const int descriptor =
        open(location.Path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return errno == EEXIST;
    }
    fsync(descriptor);
    close(descriptor);
    SyncFolder(location.folder);
    return true;
}

// The kernel's own limit on the links followed for one path.
constexpr int kMostLinksFollowed = 40;

// What a link's text names; a relative one counts from the link's folder.
SettingsFileLocation LocationNamedBy(const std::string& target, const std::string& linkFolder) {
    const std::string path = target.starts_with('/') ? target : linkFolder + '/' + target;
    const std::size_t slash = path.rfind('/');
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// The place itself when it holds no link (or nothing), else the end of its
// links; nothing when they lead nowhere or in a loop.
std::optional<SettingsFileLocation> FileAt(SettingsFileLocation location) {
    for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
        struct stat status {};
        if (lstat(location.Path().c_str(), &status) != 0) {
            if (errno == ENOENT && followed == 0) {
                return location;
            }
            return std::nullopt;
        }
        if (!S_ISLNK(status.st_mode)) {
            return location;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlink(location.Path().c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) == target.size()) {
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(length));
        location = LocationNamedBy(target, location.folder);
    }
    return std::nullopt;
}

// Reads to the end; false on a read error or when the file grows past the limit.
bool ReadAll(int descriptor, std::string& text) {
    std::array<char, 16384> chunk{};
    for (;;) {
        const ssize_t count = read(descriptor, chunk.data(), chunk.size());
        if (count == 0) {
            return true;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.append(chunk.data(), static_cast<std::size_t>(count));
        if (text.size() > kLargestSettingsFile) {
            return false;
        }
    }
}

SettingsFileContent Unusable(const SettingsFileLocation& file) {
    return {SettingsFileState::Unusable, {}, file, std::nullopt};
}

SettingsFileContent ReadOpenFile(int descriptor, const SettingsFileLocation& file) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) > kLargestSettingsFile) {
        return Unusable(file);
    }
    SettingsFileContent content{SettingsFileState::Read, {}, file, status.st_mode & 07777};
    content.text.reserve(static_cast<std::size_t>(status.st_size));
    if (!ReadAll(descriptor, content.text)) {
        return Unusable(file);
    }
    return content;
}

bool WriteAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = write(descriptor, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

constexpr int kNameAttempts = 100;

// A name no other writer uses: the process id tells concurrent instances
// apart, the counter a leftover of an earlier process with the same id.
int CreateTemporaryFile(const SettingsFileLocation& file, std::string& path) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        path.assign(file.folder).append("/.").append(file.fileName).append(".");
        path.append(std::to_string(getpid())).append("-").append(std::to_string(attempt));
        path.append(".tmp");
        const int descriptor =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    return -1;
}

bool FillAndSync(int descriptor, std::string_view text, std::optional<mode_t> permissions) {
    return WriteAll(descriptor, text) && (!permissions || fchmod(descriptor, *permissions) == 0) &&
           fsync(descriptor) == 0;
}

}  // namespace

bool CreateSettingsFile(const SettingsFileLocation& location) {
    return CreateFolderPath(location.folder) && CreateFileIfMissing(location);
}

SettingsFileContent ReadSettingsFile(const SettingsFileLocation& location) {
    const std::optional<SettingsFileLocation> file = FileAt(location);
    if (!file) {
        return Unusable(location);
    }
    // O_NOFOLLOW: a link put at the end of the links since they were followed
    // is not followed further.
    const int descriptor =
        open(file->Path().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        // Missing only where the place itself is empty: a link that now leads
        // nowhere is left alone like any other.
        const bool missing = errno == ENOENT && file->Path() == location.Path();
        return {missing ? SettingsFileState::Missing : SettingsFileState::Unusable,
                {},
                *file,
                std::nullopt};
    }
    SettingsFileContent content = ReadOpenFile(descriptor, *file);
    close(descriptor);
    return content;
}

bool ReplaceSettingsFile(const SettingsFileContent& found, std::string_view text) {
    if (found.state == SettingsFileState::Unusable || text.size() > kLargestSettingsFile) {
        return false;
    }
    std::string temporaryPath;
    const int descriptor = CreateTemporaryFile(found.file, temporaryPath);
    if (descriptor < 0) {
        return false;
    }
    const bool filled = FillAndSync(descriptor, text, found.permissions);
    const bool closed = close(descriptor) == 0;
    if (!filled || !closed || rename(temporaryPath.c_str(), found.file.Path().c_str()) != 0) {
        unlink(temporaryPath.c_str());
        return false;
    }
    // The rename is done either way; a failed sync only makes it less lasting.
    SyncFolder(found.file.folder);
    return true;
}

}  // namespace kestavo::platform
