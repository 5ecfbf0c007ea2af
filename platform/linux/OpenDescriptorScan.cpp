#include "platform/linux/OpenDescriptorScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

// Cost: one readlink per descriptor of every readable process; the file's
// fdinfo is read only for descriptors whose link ends in the file's own
// name. That prefilter cannot miss a holder where it is used: a file with
// one name has one dentry, every descriptor of it shows that name last.
// It is not used where the name could read otherwise: for a file with more
// than one name, for processes in another mount namespace (a container may
// have the file mounted on its own, shown under the mount's name) and for a
// file that is itself a mount. A name shown as deleted is always looked at.

namespace kestavo::platform {
namespace {

constexpr std::size_t kPathRoom = 128;
constexpr std::size_t kLinkRoom = 4096 + 16;

// Text built in fixed storage: "PID/task/TID/fd" and the like.
class ProcPath {
  public:
    ProcPath& Add(std::string_view text) {
        const std::size_t count = std::min(text.size(), kPathRoom - 1 - length_);
        std::memcpy(chars_.data() + length_, text.data(), count);
        length_ += count;
        chars_[length_] = '\0';
        return *this;
    }
    ProcPath& Add(long number) {
        std::array<char, 24> digits{};
        const auto [end, error] =
            std::to_chars(digits.data(), digits.data() + digits.size(), number);
        (void)error;
        return Add(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
    }
    [[nodiscard]] const char* CStr() const { return chars_.data(); }

  private:
    std::array<char, kPathRoom> chars_{};
    std::size_t length_ = 0;
};

std::optional<long> NumberOf(std::string_view text, int base = 10) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Closes a directory stream when the scope ends.
class Directory {
  public:
    Directory(int at, const char* path)
        : fd_(openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          error_(fd_ < 0 ? errno : 0),
          dir_(fd_ >= 0 ? fdopendir(fd_) : nullptr) {
        if (fd_ >= 0 && dir_ == nullptr) {
            close(fd_);
        }
    }
    ~Directory() {
        if (dir_ != nullptr) {
            closedir(dir_);
        }
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    [[nodiscard]] bool IsOpen() const { return dir_ != nullptr; }
    [[nodiscard]] bool Denied() const { return error_ == EACCES; }
    [[nodiscard]] int Fd() const { return fd_; }
    // The next numeric entry, or nothing at the end.
    std::optional<long> NextNumber() {
        while (const dirent* entry = readdir(dir_)) {
            if (const auto number = NumberOf(entry->d_name)) {
                return number;
            }
        }
        return std::nullopt;
    }

  private:
    int fd_;
    int error_;
    DIR* dir_;
};

std::string_view ReadLink(int at, const char* path, std::span<char> into) {
    const ssize_t length = readlinkat(at, path, into.data(), into.size());
    return length <= 0 ? std::string_view()
                       : std::string_view(into.data(), static_cast<std::size_t>(length));
}

std::string_view LastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The value of "key:\t<number>" in a /proc text.
std::optional<long> FieldOf(std::string_view text, std::string_view key, int base = 10) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            line[key.size()] == ':') {
            std::string_view value = line.substr(key.size() + 1);
            value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
            return NumberOf(value, base);
        }
        at = end + 1;
    }
    return std::nullopt;
}

struct FdInfo {
    long mountId = -1;
    unsigned long long inode = 0;
    bool pathOnly = false;  // O_PATH: neither reads nor writes, no opener
};

std::optional<FdInfo> ReadFdInfo(int at, const char* path) {
    const int fd = openat(at, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::array<char, 1024> text{};
    const ssize_t length = read(fd, text.data(), text.size());
    close(fd);
    if (length <= 0) {
        return std::nullopt;
    }
    const std::string_view view(text.data(), static_cast<std::size_t>(length));
    const auto mountId = FieldOf(view, "mnt_id");
    const auto inode = FieldOf(view, "ino");
    const auto flags = FieldOf(view, "flags", 8);
    if (!mountId || !inode || !flags) {
        return std::nullopt;
    }
    return FdInfo{*mountId, static_cast<unsigned long long>(*inode), (*flags & O_PATH) != 0};
}

// "major:minor" of mount `mountId` as /proc/<process>/mountinfo lists it.
std::optional<std::array<long, 2>> MountDevice(int procFd, const char* process, long mountId) {
    ProcPath path;
    path.Add(process).Add("/mountinfo");
    const int fd = openat(procFd, path.CStr(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    // Read line by line in fixed storage; a line that does not fit is cut,
    // which keeps its first fields.
    std::array<char, 8192> buffer{};
    std::size_t kept = 0;
    std::optional<std::array<long, 2>> found;
    for (;;) {
        const ssize_t got = read(fd, buffer.data() + kept, buffer.size() - kept);
        if (got <= 0) {
            break;
        }
        kept += static_cast<std::size_t>(got);
        std::string_view text(buffer.data(), kept);
        std::size_t lineEnd = 0;
        while ((lineEnd = text.find('\n')) != std::string_view::npos) {
            const std::string_view line = text.substr(0, lineEnd);
            // "36 35 98:0 /root /mnt ...": id, parent, major:minor.
            const auto firstSpace = line.find(' ');
            if (NumberOf(line.substr(0, firstSpace)) == mountId) {
                const auto deviceAt = line.find(' ', firstSpace + 1) + 1;
                const auto deviceEnd = line.find(' ', deviceAt);
                const std::string_view device = line.substr(deviceAt, deviceEnd - deviceAt);
                const auto colon = device.find(':');
                const auto major = NumberOf(device.substr(0, colon));
                const auto minor = colon == std::string_view::npos
                                       ? std::nullopt
                                       : NumberOf(device.substr(colon + 1));
                if (major && minor) {
                    found = std::array<long, 2>{*major, *minor};
                }
                close(fd);
                return found;
            }
            text.remove_prefix(lineEnd + 1);
        }
        kept = text.size() == buffer.size() ? 0 : text.size();
        std::memmove(buffer.data(), text.data(), kept);
    }
    close(fd);
    return found;
}

// What the scan looks for, taken from our own descriptor.
struct Target {
    int procFd = -1;
    long ownPid = 0;
    int ownDescriptor = -1;
    unsigned long long inode = 0;
    long mountId = -1;
    std::array<char, kLinkRoom> nameStorage{};
    std::string_view name;       // the last component our own link shows
    bool nameMayDiffer = false;  // a mount of its own, or more than one name
    std::array<char, 64> namespaceStorage{};
    std::string_view mountNamespace;
};

bool Prepare(int ownDescriptor, Target& target) {
    target.ownPid = getpid();
    target.ownDescriptor = ownDescriptor;
    ProcPath fd;
    fd.Add("self/fd/").Add(ownDescriptor);
    ProcPath info;
    info.Add("self/fdinfo/").Add(ownDescriptor);
    const auto own = ReadFdInfo(target.procFd, info.CStr());
    const std::string_view link = ReadLink(target.procFd, fd.CStr(), target.nameStorage);
    if (!own || link.empty()) {
        return false;
    }
    target.inode = own->inode;
    target.mountId = own->mountId;
    target.name = LastComponent(link);
    struct statx status {};
    target.nameMayDiffer = statx(ownDescriptor, "", AT_EMPTY_PATH, STATX_NLINK, &status) != 0 ||
                           (status.stx_mask & STATX_NLINK) == 0 || status.stx_nlink != 1 ||
                           (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 ||
                           (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    target.mountNamespace = ReadLink(target.procFd, "self/ns/mnt", target.namespaceStorage);
    return true;
}

bool IsHolder(const Target& target, const char* process, const FdInfo& info) {
    if (info.inode != target.inode || info.pathOnly) {
        return false;
    }
    if (info.mountId == target.mountId) {
        return true;
    }
    // The same inode number through another mount: the same file when the
    // mount is of the same filesystem, or when that cannot be told.
    const auto theirs = MountDevice(target.procFd, process, info.mountId);
    const auto ours = MountDevice(target.procFd, "self", target.mountId);
    return !theirs || !ours || *theirs == *ours;
}

// Where a holder was found last: a file waited on is mostly held by the same
// descriptor from tick to tick, and looking there first spares the scan.
struct Place {
    long pid = -1;
    long tid = -1;
    long number = -1;
};
Place lastHolder;

// Descriptor `number` of table /proc/<pid>/task/<tid>, whose fd folder is
// open as `fdsFd`.
bool DescriptorHasFile(const Target& target, const Place& place, int fdsFd, bool byName) {
    if (place.pid == target.ownPid && place.number == target.ownDescriptor) {
        return false;
    }
    ProcPath name;
    name.Add(place.number);
    std::array<char, kLinkRoom> link{};
    const std::string_view shown = ReadLink(fdsFd, name.CStr(), link);
    if (byName) {
        constexpr std::string_view kDeleted = " (deleted)";
        const bool deleted = shown.size() > kDeleted.size() &&
                             shown.substr(shown.size() - kDeleted.size()) == kDeleted;
        if (LastComponent(shown) != target.name && !deleted) {
            return false;
        }
    } else if (!shown.empty() && shown.front() != '/') {
        return false;  // a socket, pipe or anonymous inode: no file of a folder
    }
    ProcPath info;
    info.Add(place.pid).Add("/task/").Add(place.tid).Add("/fdinfo/").Add(place.number);
    const auto fdInfo = ReadFdInfo(target.procFd, info.CStr());
    ProcPath process;
    process.Add(place.pid);
    return fdInfo && IsHolder(target, process.CStr(), *fdInfo);
}

ProcPath TablePath(long pid, long tid) {
    ProcPath path;
    path.Add(pid).Add("/task/").Add(tid).Add("/fd");
    return path;
}

enum class Table { Holds, Free, Gone, Denied };

// One descriptor table: /proc/<pid>/task/<tid>/fd.
Table LookAtTable(const Target& target, long pid, long tid, bool byName) {
    Directory fds(target.procFd, TablePath(pid, tid).CStr());
    if (!fds.IsOpen()) {
        return fds.Denied() ? Table::Denied : Table::Gone;
    }
    while (const auto number = fds.NextNumber()) {
        const Place place{pid, tid, *number};
        if (DescriptorHasFile(target, place, fds.Fd(), byName)) {
            lastHolder = place;
            return Table::Holds;
        }
    }
    return Table::Free;
}

// The link text is a fair prefilter only where the file can show no other
// name: see the top of the file.
bool MayFilterByName(const Target& target, long pid) {
    if (target.nameMayDiffer) {
        return false;
    }
    if (pid == target.ownPid) {
        return true;
    }
    ProcPath ns;
    ns.Add(pid).Add("/ns/mnt");
    std::array<char, 64> storage{};
    return ReadLink(target.procFd, ns.CStr(), storage) == target.mountNamespace;
}

bool LastHolderStillHolds(const Target& target) {
    if (lastHolder.pid < 0) {
        return false;
    }
    const Directory fds(target.procFd, TablePath(lastHolder.pid, lastHolder.tid).CStr());
    return fds.IsOpen() &&
           DescriptorHasFile(target, lastHolder, fds.Fd(), MayFilterByName(target, lastHolder.pid));
}

// Whether two threads share one descriptor table. Where the kernel will not
// tell, they count as apart and both are scanned.
bool SameTable(long a, long b) {
    return syscall(SYS_kcmp, static_cast<pid_t>(a), static_cast<pid_t>(b), KCMP_FILES, 0, 0) == 0;
}

bool IsOurs(const Target& target, long pid) {
    ProcPath process;
    process.Add(pid);
    struct stat status {};
    return fstatat(target.procFd, process.CStr(), &status, 0) == 0 && status.st_uid == geteuid();
}

bool ProcessHasFile(const Target& target, long pid) {
    const bool byName = MayFilterByName(target, pid);
    ProcPath tasks;
    tasks.Add(pid).Add("/task");
    Directory threads(target.procFd, tasks.CStr());
    if (!threads.IsOpen()) {
        return false;
    }
    // Threads mostly share the process's table: each table is scanned once.
    constexpr std::size_t kRemembered = 16;
    std::array<long, kRemembered> scanned{};
    std::size_t scannedCount = 0;
    while (const auto tid = threads.NextNumber()) {
        bool seen = false;
        for (std::size_t i = 0; i < scannedCount && !seen; ++i) {
            seen = SameTable(scanned[i], *tid);
        }
        if (seen) {
            continue;
        }
        const Table table = LookAtTable(target, pid, *tid, byName);
        if (table == Table::Holds) {
            return true;
        }
        // Another user's process: where its first table may not be read,
        // no table of it may. (A process of ours whose main thread has
        // ended shows that thread's table as root's, but not the others.)
        if (table == Table::Denied && scannedCount == 0 && !IsOurs(target, pid)) {
            return false;
        }
        if (scannedCount < kRemembered) {
            scanned[scannedCount++] = *tid;
        }
    }
    return false;
}

}  // namespace

bool AnotherDescriptorIsOpen(int ownDescriptor) {
    Target target;
    target.procFd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (target.procFd < 0) {
        return true;
    }
    // What cannot be looked for counts as found: the file is waited on.
    bool found = true;
    if (Prepare(ownDescriptor, target)) {
        found = LastHolderStillHolds(target);
        Directory processes(target.procFd, ".");
        while (!found && processes.IsOpen()) {
            const auto pid = processes.NextNumber();
            if (!pid) {
                break;
            }
            found = ProcessHasFile(target, *pid);
        }
        if (!found) {
            lastHolder = {};
        }
    }
    close(target.procFd);
    return found;
}

}  // namespace kestavo::platform
