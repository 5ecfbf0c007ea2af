#include "platform/linux/OpenDescriptorScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "platform/linux/TextLines.h"

// Cost: one readlink per descriptor of every process, and the fdinfo of
// each descriptor that is a file (a socket, pipe or anonymous inode other
// than an io_uring ring needs none); one read of each process's maps. The
// mount table is read only for a descriptor of the same inode number on
// another mount. No name is trusted: a file bind-mounted elsewhere, or held
// under a name since removed, shows another name than ours.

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
    // Gone (the process or thread ended) rather than hidden.
    [[nodiscard]] bool Gone() const { return error_ == ENOENT || error_ == ESRCH; }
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

// The link's text; empty with errno set when it cannot be read.
std::string_view ReadLink(int at, const char* path, std::span<char> into) {
    const ssize_t length = readlinkat(at, path, into.data(), into.size());
    return length <= 0 ? std::string_view()
                       : std::string_view(into.data(), static_cast<std::size_t>(length));
}

std::string_view LastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The value of a "key:\t<number>" line.
std::optional<long> FieldOf(std::string_view line, std::string_view key, int base = 10) {
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') {
        return std::nullopt;
    }
    return NumberOf(Trimmed(line.substr(key.size() + 1)), base);
}

enum class Read { Done, Gone, Denied };

// Reads a /proc text line by line in fixed storage; a line longer than the
// storage is cut, which keeps its first fields. `line` returns false to
// stop early.
template <typename LineHandler>
Read ForEachLine(int at, const char* path, LineHandler&& line) {
    const int fd = openat(at, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT || errno == ESRCH ? Read::Gone : Read::Denied;
    }
    std::array<char, 8192> buffer{};
    std::size_t kept = 0;
    Read result = Read::Done;
    for (bool more = true; more;) {
        const ssize_t got = read(fd, buffer.data() + kept, buffer.size() - kept);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            result = errno == ESRCH ? Read::Gone : Read::Denied;
            break;
        }
        kept += static_cast<std::size_t>(got);
        std::string_view text(buffer.data(), kept);
        if (got == 0 && !text.empty() && text.back() != '\n') {
            (void)line(text);  // the last line, without its newline
            break;
        }
        std::size_t lineEnd = 0;
        while ((lineEnd = text.find('\n')) != std::string_view::npos) {
            if (!line(text.substr(0, lineEnd))) {
                more = false;
                break;
            }
            text.remove_prefix(lineEnd + 1);
        }
        if (got == 0) {
            break;
        }
        if (text.size() == buffer.size()) {
            (void)line(text);  // cut
            text = {};
        }
        kept = text.size();
        std::memmove(buffer.data(), text.data(), kept);
    }
    close(fd);
    return result;
}

struct FdInfo {
    long mountId = -1;
    unsigned long long inode = 0;
    bool pathOnly = false;  // O_PATH: neither reads nor writes, no opener
};

// The fields of an fdinfo; nothing when the file does not show them.
std::optional<FdInfo> ReadFdInfo(int at, const char* path, Read& read) {
    std::optional<long> mountId;
    std::optional<long> inode;
    std::optional<long> flags;
    read = ForEachLine(at, path, [&](std::string_view line) {
        if (!mountId) {
            mountId = FieldOf(line, "mnt_id");
        }
        if (!inode) {
            inode = FieldOf(line, "ino");
        }
        if (!flags) {
            flags = FieldOf(line, "flags", 8);
        }
        return !(mountId && inode && flags);
    });
    if (!mountId || !inode || !flags) {
        return std::nullopt;
    }
    return FdInfo{*mountId, static_cast<unsigned long long>(*inode), (*flags & O_PATH) != 0};
}

// "major:minor" of mount `mountId` as /proc/<process>/mountinfo lists it.
std::optional<std::array<long, 2>> MountDevice(int procFd, const char* process, long mountId) {
    ProcPath path;
    path.Add(process).Add("/mountinfo");
    std::optional<std::array<long, 2>> found;
    ForEachLine(procFd, path.CStr(), [&](std::string_view line) {
        // "36 35 98:0 /root /mnt ...": id, parent, major:minor.
        const auto firstSpace = line.find(' ');
        if (NumberOf(line.substr(0, firstSpace)) != mountId) {
            return true;
        }
        const auto deviceAt = line.find(' ', firstSpace + 1) + 1;
        const auto deviceEnd = line.find(' ', deviceAt);
        const std::string_view device = line.substr(deviceAt, deviceEnd - deviceAt);
        const auto colon = device.find(':');
        const auto major = NumberOf(device.substr(0, colon));
        const auto minor =
            colon == std::string_view::npos ? std::nullopt : NumberOf(device.substr(colon + 1));
        if (major && minor) {
            found = std::array<long, 2>{*major, *minor};
        }
        return false;
    });
    return found;
}

// What the scan looks for, taken from our own descriptor.
struct Target {
    int procFd = -1;
    long ownPid = 0;
    int ownDescriptor = -1;
    unsigned long long inode = 0;
    long mountId = -1;
    std::array<long, 2> device{};  // as /proc/PID/maps shows it
    std::array<char, kLinkRoom> pathStorage{};
    std::string_view path;  // our own descriptor's link
};

// What one scan has found so far.
// Either answer ends the scan: a holder seen, or a first thing that could
// not be looked at. Both mean "wait", and looking on past something hidden
// could only turn "maybe held" into "held": for an ordinary user, whom
// root's processes always hide from, the scan would otherwise run through
// every descriptor of the machine on every tick.
struct Findings {
    bool seen = false;
    Blindness unseen = Blindness::None;  // the first thing that could not be looked at

    void Missed(Blindness what) {
        if (unseen == Blindness::None) {
            unseen = what;
        }
    }
    [[nodiscard]] bool Decided() const { return seen || unseen != Blindness::None; }
};

bool Prepare(int ownDescriptor, Target& target) {
    target.ownPid = getpid();
    target.ownDescriptor = ownDescriptor;
    ProcPath fd;
    fd.Add("self/fd/").Add(ownDescriptor);
    ProcPath info;
    info.Add("self/fdinfo/").Add(ownDescriptor);
    Read read = Read::Done;
    const auto own = ReadFdInfo(target.procFd, info.CStr(), read);
    target.path = ReadLink(target.procFd, fd.CStr(), target.pathStorage);
    struct stat status {};
    if (!own || target.path.empty() || fstat(ownDescriptor, &status) != 0) {
        return false;
    }
    target.inode = own->inode;
    target.mountId = own->mountId;
    target.device = {static_cast<long>(major(status.st_dev)),
                     static_cast<long>(minor(status.st_dev))};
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

// A ring's registered files, by the paths its fdinfo lists under
// "UserFiles:" (the ring shows no inode): ours, or one of our name.
Holding RingHoldsFile(const Target& target, const char* fdInfoPath) {
    bool inFiles = false;
    bool holds = false;
    const Read read = ForEachLine(target.procFd, fdInfoPath, [&](std::string_view line) {
        if (line.starts_with("UserFiles:")) {
            inFiles = true;
            return true;
        }
        if (inFiles && !line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            std::string_view entry = Trimmed(line);
            entry.remove_prefix(std::min(entry.find(": "), entry.size()));
            entry.remove_prefix(std::min<std::size_t>(2, entry.size()));
            holds = entry == target.path || LastComponent(entry) == LastComponent(target.path);
            return !holds;
        }
        inFiles = false;
        return true;
    });
    if (holds) {
        return Holding::Held;
    }
    return read == Read::Denied ? Holding::MaybeHeld : Holding::Free;
}

// Descriptor `number` of table /proc/<pid>/task/<tid>, whose fd folder is
// open as `fdsFd`: Held when it is the file, Free when not, MaybeHeld when
// it cannot be told.
Holding DescriptorHasFile(const Target& target, const ScanMemo& place, int fdsFd) {
    if (place.pid == target.ownPid && place.number == target.ownDescriptor) {
        return Holding::Free;
    }
    ProcPath name;
    name.Add(place.number);
    std::array<char, kLinkRoom> link{};
    const std::string_view shown = ReadLink(fdsFd, name.CStr(), link);
    if (shown.empty()) {
        return errno == ENOENT || errno == ESRCH ? Holding::Free : Holding::MaybeHeld;
    }
    ProcPath info;
    info.Add(place.pid).Add("/task/").Add(place.tid).Add("/fdinfo/").Add(place.number);
    if (shown == "anon_inode:[io_uring]") {
        return RingHoldsFile(target, info.CStr());
    }
    if (shown.starts_with("socket:[") || shown.starts_with("pipe:[") ||
        shown.starts_with("anon_inode:")) {
        return Holding::Free;  // no file of a folder
    }
    Read read = Read::Done;
    const auto fdInfo = ReadFdInfo(target.procFd, info.CStr(), read);
    if (!fdInfo) {
        return read == Read::Gone ? Holding::Free : Holding::MaybeHeld;
    }
    ProcPath process;
    process.Add(place.pid);
    return IsHolder(target, process.CStr(), *fdInfo) ? Holding::Held : Holding::Free;
}

ProcPath TablePath(long pid, long tid) {
    ProcPath path;
    path.Add(pid).Add("/task/").Add(tid).Add("/fd");
    return path;
}

// A thread that has ended holds no file, but its table shows as root's.
bool HasEnded(const Target& target, long pid, long tid) {
    ProcPath path;
    path.Add(pid).Add("/task/").Add(tid).Add("/stat");
    char state = '?';
    const Read read = ForEachLine(target.procFd, path.CStr(), [&](std::string_view line) {
        const auto end = line.rfind(") ");
        if (end != std::string_view::npos && end + 2 < line.size()) {
            state = line[end + 2];
        }
        return false;
    });
    return read == Read::Gone || state == 'Z' || state == 'X';
}

// One descriptor table: /proc/<pid>/task/<tid>/fd.
void LookAtTable(const Target& target, long pid, long tid, Findings& findings, ScanMemo& memo) {
    Directory fds(target.procFd, TablePath(pid, tid).CStr());
    if (!fds.IsOpen()) {
        if (!fds.Gone() && !HasEnded(target, pid, tid)) {
            findings.Missed(Blindness::ScanProcessHidden);
        }
        return;
    }
    while (const auto number = fds.NextNumber()) {
        const ScanMemo place{pid, tid, *number};
        switch (DescriptorHasFile(target, place, fds.Fd())) {
            case Holding::Held:
                memo = place;
                findings.seen = true;
                return;
            case Holding::MaybeHeld:
                findings.Missed(Blindness::ScanProcessHidden);
                return;
            case Holding::Free:
                break;
        }
    }
}

// "start-end perms offset major:minor inode path": a mapping of our file,
// whose descriptor may have been closed long ago.
void LookAtMappings(const Target& target, long pid, Findings& findings) {
    ProcPath path;
    path.Add(pid).Add("/maps");
    bool mapped = false;
    const Read read = ForEachLine(target.procFd, path.CStr(), [&](std::string_view line) {
        std::array<std::string_view, 5> fields{};
        for (std::string_view& field : fields) {
            line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
            const auto end = std::min(line.find(' '), line.size());
            field = line.substr(0, end);
            line.remove_prefix(end);
        }
        const auto inode = NumberOf(fields[4]);
        if (!inode || *inode == 0 || static_cast<unsigned long long>(*inode) != target.inode) {
            return true;
        }
        const auto colon = fields[3].find(':');
        const auto major = NumberOf(fields[3].substr(0, colon), 16);
        const auto minor = colon == std::string_view::npos
                               ? std::nullopt
                               : NumberOf(fields[3].substr(colon + 1), 16);
        mapped = !major || !minor || (*major == target.device[0] && *minor == target.device[1]);
        return !mapped;
    });
    if (mapped) {
        findings.seen = true;
    } else if (read == Read::Denied) {
        findings.Missed(Blindness::ScanProcessHidden);
    }
}

bool LastHolderStillHolds(const Target& target, const ScanMemo& memo) {
    if (memo.pid < 0) {
        return false;
    }
    const Directory fds(target.procFd, TablePath(memo.pid, memo.tid).CStr());
    return fds.IsOpen() && DescriptorHasFile(target, memo, fds.Fd()) == Holding::Held;
}

// Whether two threads share one descriptor table. Where the kernel will not
// tell, they count as apart and both are scanned.
bool SameTable(long a, long b) {
    return syscall(SYS_kcmp, static_cast<pid_t>(a), static_cast<pid_t>(b), KCMP_FILES, 0, 0) == 0;
}

void LookAtProcess(const Target& target, long pid, Findings& findings, ScanMemo& memo) {
    LookAtMappings(target, pid, findings);
    if (findings.Decided()) {
        return;
    }
    ProcPath tasks;
    tasks.Add(pid).Add("/task");
    Directory threads(target.procFd, tasks.CStr());
    if (!threads.IsOpen()) {
        if (!threads.Gone()) {
            findings.Missed(Blindness::ScanProcessHidden);
        }
        return;
    }
    // Threads mostly share the process's table: each table is scanned once.
    constexpr std::size_t kRemembered = 16;
    std::array<long, kRemembered> scanned{};
    std::size_t scannedCount = 0;
    while (!findings.Decided()) {
        const auto tid = threads.NextNumber();
        if (!tid) {
            break;
        }
        bool same = false;
        for (std::size_t i = 0; i < scannedCount && !same; ++i) {
            same = SameTable(scanned[i], *tid);
        }
        if (same) {
            continue;
        }
        LookAtTable(target, pid, *tid, findings, memo);
        if (scannedCount < kRemembered) {
            scanned[scannedCount++] = *tid;
        }
    }
}

// The PID namespace that the kernel starts with has this fixed inode
// number (PROC_PID_INIT_INO); any other is a container's or a sandbox's,
// and its /proc lists none of the processes outside it.
constexpr unsigned long long kFirstPidNamespace = 0xEFFFFFFCULL;

bool InGroup(gid_t group) {
    if (getegid() == group) {
        return true;
    }
    std::array<gid_t, 256> groups{};
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    return count > 0 &&
           std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

// Whether /proc was mounted with hidepid other than 0 ("invisible",
// "noaccess", "ptraceable" or 1, 2, 4), and its gid= group, which sees all,
// is not ours. Read from the mount's super options in mountinfo.
bool HidesOthersProcesses(int procFd) {
    struct statx proc {};
    if (statx(procFd, "", AT_EMPTY_PATH, STATX_MNT_ID, &proc) != 0 ||
        (proc.stx_mask & STATX_MNT_ID) == 0) {
        return true;  // cannot tell which mount it is
    }
    bool hides = true;  // until its line is found
    ForEachLine(procFd, "self/mountinfo", [&](std::string_view line) {
        if (NumberOf(line.substr(0, line.find(' '))) != static_cast<long>(proc.stx_mnt_id)) {
            return true;
        }
        const auto dash = line.find(" - ");
        const std::string_view super =
            dash == std::string_view::npos ? std::string_view() : line.substr(dash + 3);
        const auto at = super.find("hidepid=");
        hides = false;
        if (at != std::string_view::npos) {
            const std::string_view value =
                super.substr(at + 8, super.find_first_of(", ", at) - (at + 8));
            hides = value != "0" && value != "off";
        }
        const auto gidAt = super.find("gid=");
        if (hides && gidAt != std::string_view::npos &&
            (gidAt == 0 || super[gidAt - 1] == ',' || super[gidAt - 1] == ' ')) {
            const auto gid =
                NumberOf(super.substr(gidAt + 4, super.find_first_of(", ", gidAt) - (gidAt + 4)));
            hides = !gid || !InGroup(static_cast<gid_t>(*gid));
        }
        return false;
    });
    return hides;
}

// Why the processes /proc lists may not be all of the machine's; None when
// they are.
Blindness WhatTheListHides(int procFd) {
    struct stat pidNamespace {};
    if (fstatat(procFd, "self/ns/pid", &pidNamespace, 0) != 0 ||
        static_cast<unsigned long long>(pidNamespace.st_ino) != kFirstPidNamespace) {
        return Blindness::ScanPidNamespace;
    }
    return HidesOthersProcesses(procFd) ? Blindness::ScanHiddenProcesses : Blindness::None;
}

HoldAnswer Scan(int ownDescriptor, ScanMemo& memo, bool wholeMachine) {
    Target target;
    target.procFd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // An empty folder at /proc (a sandbox's) is no /proc either.
    if (target.procFd >= 0 && faccessat(target.procFd, "self", F_OK, 0) != 0) {
        close(target.procFd);
        target.procFd = -1;
    }
    if (target.procFd < 0) {
        return HoldAnswer::Maybe(Blindness::ScanNoProc);
    }
    Findings findings;
    if (!Prepare(ownDescriptor, target)) {
        findings.Missed(Blindness::ScanOwnDescriptor);
    } else if (LastHolderStillHolds(target, memo)) {
        findings.seen = true;
    } else {
        Directory processes(target.procFd, ".");
        while (!findings.Decided() && processes.IsOpen()) {
            const auto pid = processes.NextNumber();
            if (!pid) {
                break;
            }
            LookAtProcess(target, *pid, findings, memo);
        }
        if (!processes.IsOpen()) {
            findings.Missed(Blindness::ScanProcessHidden);
        }
    }
    if (!findings.seen) {
        memo = {};
    }
    // Nobody seen among the processes listed: free only if they are all
    // the machine's.
    if (wholeMachine && !findings.Decided()) {
        findings.Missed(WhatTheListHides(target.procFd));
    }
    close(target.procFd);
    if (findings.seen) {
        return HoldAnswer::Held();
    }
    return findings.unseen != Blindness::None ? HoldAnswer::Maybe(findings.unseen)
                                              : HoldAnswer::Free();
}

}  // namespace

HoldAnswer LookForOtherOpeners(int ownDescriptor, ScanMemo& memo) {
    return Scan(ownDescriptor, memo, true);
}

HoldAnswer LookAtListedProcesses(int ownDescriptor, ScanMemo& memo) {
    return Scan(ownDescriptor, memo, false);
}

}  // namespace kestavo::platform
