#include "platform/linux/settingsfile/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/linux/FileStatus.h"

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

// Whom what is created under `path` belongs to: the owner of the nearest
// folder that is there already, where that is not this process's user
// (root run with a user's HOME must not leave root's folders in the user's
// config home). Nothing where the user's own.
struct Owner {
    uid_t uid = 0;
    gid_t gid = 0;
};

std::optional<Owner> OwnerOfWhatIsCreatedIn(std::string path) {
    for (;;) {
        struct stat status {};
        if (stat(path.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode) || status.st_uid == geteuid()) {
                return std::nullopt;
            }
            return Owner{status.st_uid, status.st_gid};
        }
        if (path == "/" || path.empty()) {
            return std::nullopt;
        }
        path = ParentOf(path);
    }
}

void GiveTo(const std::optional<Owner>& owner, const std::string& path) {
    if (owner) {
        (void)lchown(path.c_str(), owner->uid, owner->gid);  // best effort: root only
    }
}

bool CreateFolderPath(const std::string& path, const std::optional<Owner>& owner) {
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
            GiveTo(owner, folder);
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
bool CreateFileIfMissing(const SettingsFileLocation& location, const std::optional<Owner>& owner) {
    const int descriptor =
        open(location.Path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return errno == EEXIST;
    }
    if (owner) {
        (void)fchown(descriptor, owner->uid, owner->gid);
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
    SettingsFileContent content{SettingsFileState::Read, {}, file, status};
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

// Every extended attribute of `from` (ACLs, security labels, user
// attributes) set on `to` as well; false when one cannot be.
bool CopyAttributes(int from, int to) {
    const ssize_t listed = flistxattr(from, nullptr, 0);
    if (listed < 0) {
        return errno == ENOTSUP;  // a filesystem without them has none to lose
    }
    std::vector<char> names(static_cast<std::size_t>(listed) + 1, '\0');
    const ssize_t length = flistxattr(from, names.data(), names.size());
    if (length < 0) {
        return false;
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < static_cast<std::size_t>(length);) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        const ssize_t size = fgetxattr(from, name, nullptr, 0);
        if (size < 0) {
            return false;
        }
        value.resize(static_cast<std::size_t>(size) + 1);
        const ssize_t got = fgetxattr(from, name, value.data(), value.size());
        if (got < 0 || fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
            return false;
        }
    }
    return true;
}

// The new file made like the old one: owner and group first (a change of
// owner clears set-id bits), then the attributes, then the mode.
bool TakeOverFrom(int descriptor, const SettingsFileContent& found) {
    if (!found.status) {
        // A new file: as CreateSettingsFile would have made it.
        const std::optional<Owner> owner = OwnerOfWhatIsCreatedIn(found.file.folder);
        return !owner || fchown(descriptor, owner->uid, owner->gid) == 0;
    }
    const struct stat& old = *found.status;
    struct stat made {};
    if (fstat(descriptor, &made) != 0) {
        return false;
    }
    if (!TakeOwnerOf(old, made, descriptor, "", AT_EMPTY_PATH)) {
        return false;
    }
    const int original =
        open(found.file.Path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (original < 0) {
        return false;
    }
    struct stat now {};
    const bool same = fstat(original, &now) == 0 && now.st_dev == old.st_dev &&
                      now.st_ino == old.st_ino && CopyAttributes(original, descriptor);
    close(original);
    return same && fchmod(descriptor, old.st_mode & 07777) == 0;
}

// The same inode rewritten: its names, owner, mode and attributes stay.
bool WriteInPlace(const SettingsFileContent& found, std::string_view text, std::string& why) {
    const int descriptor =
        open(found.file.Path().c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        why = std::string("it cannot be opened for writing: ") + std::strerror(errno);
        return false;
    }
    struct stat now {};
    bool written = fstat(descriptor, &now) == 0 && S_ISREG(now.st_mode) &&
                   now.st_dev == found.status->st_dev && now.st_ino == found.status->st_ino;
    if (!written) {
        why = "it was replaced by another program meanwhile";
    } else {
        written = WriteAll(descriptor, text) &&
                  ftruncate(descriptor, static_cast<off_t>(text.size())) == 0 &&
                  fsync(descriptor) == 0;
        if (!written) {
            why = std::string("writing it in place failed: ") + std::strerror(errno);
        }
    }
    close(descriptor);
    return written;
}

// A file this user may not change stays as it is: no write permission bit
// at all (root is not kept out by the bits, but a read-only file is meant
// to stay), or no write access for this user.
bool MayWrite(const SettingsFileContent& found) {
    return HasWritePermissionBit(*found.status) && access(found.file.Path().c_str(), W_OK) == 0;
}

}  // namespace

bool CreateSettingsFile(const SettingsFileLocation& location) {
    const std::optional<Owner> owner = OwnerOfWhatIsCreatedIn(location.folder);
    return CreateFolderPath(location.folder, owner) && CreateFileIfMissing(location, owner);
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

bool ReplaceSettingsFile(const SettingsFileContent& found, std::string_view text,
                         std::string& why) {
    if (found.state == SettingsFileState::Unusable) {
        why = "it is no regular file Kestavo can read, and is left as it is";
        return false;
    }
    if (text.size() > kLargestSettingsFile) {
        why = "the new text would be larger than a settings file may be";
        return false;
    }
    if (found.status && !MayWrite(found)) {
        why = "it is read-only for this user, and is left as it is";
        return false;
    }
    // A rename would give the other names the old file and this one a new.
    if (found.status && found.status->st_nlink > 1) {
        return WriteInPlace(found, text, why);
    }
    std::string temporaryPath;
    const int descriptor = CreateTemporaryFile(found.file, temporaryPath);
    if (descriptor < 0) {
        if (found.status) {
            return WriteInPlace(found, text, why);
        }
        why = std::string("no file can be created in its folder: ") + std::strerror(errno);
        return false;
    }
    if (!TakeOverFrom(descriptor, found)) {
        close(descriptor);
        unlink(temporaryPath.c_str());
        return WriteInPlace(found, text, why);
    }
    const bool filled = WriteAll(descriptor, text) && fsync(descriptor) == 0;
    const bool closed = close(descriptor) == 0;
    if (!filled || !closed || rename(temporaryPath.c_str(), found.file.Path().c_str()) != 0) {
        why = std::string("the new file could not be written or put in place: ") +
              std::strerror(errno);
        unlink(temporaryPath.c_str());
        return false;
    }
    // The rename is done either way; a failed sync only makes it less lasting.
    SyncFolder(found.file.folder);
    return true;
}

}  // namespace kestavo::platform
