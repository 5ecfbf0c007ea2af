#include "platform/linux/OpenCloseBalance.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>

namespace kestavo::platform {
namespace {

// What the folder is watched for. IN_MODIFY is not counted: a write between
// two opens keeps them apart in the queue before a file has its own watch.
// IN_EXCL_UNLINK: a removed file's last closes, which would come under its
// old name, must not be counted against a new file of that name.
constexpr std::uint32_t kFolderEvents = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_CREATE |
                                        IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                        IN_DELETE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
constexpr std::uint32_t kFileEvents =
    IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_DONT_FOLLOW | IN_MASK_CREATE;

// Filesystems whose files other machines can open, unseen by this kernel's
// inotify: NFS, SMB/CIFS, Ceph, 9P, AFS, Coda, OCFS2, GFS2, Lustre,
// OrangeFS, and FUSE, which sshfs and most cluster clients are.
constexpr std::array<unsigned long, 14> kSharedFilesystems = {
    0x6969UL,     0x517BUL,     0xFF534D42UL, 0xFE534D42UL, 0x00C36400UL,
    0x01021997UL, 0x5346414FUL, 0x6B414653UL, 0x73757245UL, 0x7461636FUL,
    0x01161970UL, 0x0BD00BD0UL, 0x13661366UL, 0x65735546UL};

bool IsShared(int folderFd) {
    struct statfs status {};
    if (fstatfs(folderFd, &status) != 0) {
        return true;
    }
    const auto type = static_cast<unsigned long>(status.f_type);
    return std::find(kSharedFilesystems.begin(), kSharedFilesystems.end(), type) !=
           kSharedFilesystems.end();
}

// inotify takes a path, not a folder descriptor: the name is looked up from
// the folder itself, as the working directory for the moment (one thread),
// so neither /proc nor the folder's path is needed.
int AddWatchIn(int inotify, int folderFd, const char* name, std::uint32_t mask) {
    const int back = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (back < 0) {
        return -1;
    }
    int watch = -1;
    if (fchdir(folderFd) == 0) {
        watch = inotify_add_watch(inotify, name, mask);
        const int error = errno;
        (void)fchdir(back);
        errno = error;
    }
    close(back);
    return watch;
}

constexpr const char* kExistedBefore = "it existed before Kestavo watched its folder";

}  // namespace

const char* OpenCloseBalance::WhyNotStarted(int folderFd) {
    return IsShared(folderFd)
               ? "its folder is on a filesystem that other machines can open files on"
               : "its folder is not watched (inotify)";
}

std::unique_ptr<OpenCloseBalance> OpenCloseBalance::Start(int folderFd) {
    if (folderFd < 0 || IsShared(folderFd)) {
        return nullptr;
    }
    timespec start{};
    const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0 || clock_gettime(CLOCK_REALTIME_COARSE, &start) != 0) {
        if (inotify >= 0) {
            close(inotify);
        }
        return nullptr;
    }
    const int watch = AddWatchIn(inotify, folderFd, ".", kFolderEvents);
    if (watch < 0) {
        close(inotify);
        return nullptr;
    }
    return std::unique_ptr<OpenCloseBalance>(
        new OpenCloseBalance(inotify, folderFd, watch, start.tv_sec, start.tv_nsec));
}

OpenCloseBalance::OpenCloseBalance(int inotify, int folderFd, int folderWatch,
                                   long long startSeconds, long startNanoseconds)
    : inotify_(inotify),
      folderFd_(folderFd),
      folderWatch_(folderWatch),
      startSeconds_(startSeconds),
      startNanoseconds_(startNanoseconds) {}

OpenCloseBalance::~OpenCloseBalance() {
    close(inotify_);  // ends every watch
}

OpenCloseBalance::Entry* OpenCloseBalance::Find(const char* name, std::size_t length) {
    for (Entry& entry : entries_) {
        if (entry.used && std::strncmp(entry.name.data(), name, length) == 0 &&
            entry.name[length] == '\0') {
            return &entry;
        }
    }
    return nullptr;
}

const OpenCloseBalance::Entry* OpenCloseBalance::Find(const char* name) const {
    for (const Entry& entry : entries_) {
        if (entry.used && std::strcmp(entry.name.data(), name) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

OpenCloseBalance::Entry& OpenCloseBalance::Add(const char* name, std::size_t length) {
    // The same name again, else a free slot, else the one longest untouched.
    Entry* slot = Find(name, length);
    if (slot == nullptr) {
        // An unused slot counts as older than any used one.
        auto* const oldest =
            std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
                return (a.used ? a.age + 1 : 0) < (b.used ? b.age + 1 : 0);
            });
        slot = &entries_.at(static_cast<std::size_t>(std::distance(entries_.begin(), oldest)));
    }
    if (slot->used && slot->fileWatch >= 0) {
        inotify_rm_watch(inotify_, slot->fileWatch);
    }
    *slot = Entry{};
    slot->used = true;
    std::memcpy(slot->name.data(), name, length);
    slot->name[length] = '\0';
    return *slot;
}

void OpenCloseBalance::Forget(Entry& entry, const char* why) const {
    if (entry.known) {
        entry.why = why;
    }
    entry.known = false;
    if (entry.fileWatch >= 0) {
        inotify_rm_watch(inotify_, entry.fileWatch);
        entry.fileWatch = -1;
    }
}

void OpenCloseBalance::ForgetAll(const char* why) {
    for (Entry& entry : entries_) {
        if (entry.used) {
            Forget(entry, why);
        }
    }
}

void OpenCloseBalance::Take(int watch, unsigned mask, const char* name, std::size_t length) {
    if ((mask & IN_Q_OVERFLOW) != 0) {
        ForgetAll("events were lost (the watch's queue overflowed)");
        return;
    }
    if (watch != folderWatch_) {
        // A file's own watch: there to keep the folder's events apart.
        if ((mask & IN_IGNORED) != 0) {
            for (Entry& entry : entries_) {
                if (entry.used && entry.fileWatch == watch) {
                    entry.fileWatch = -1;
                }
            }
        }
        return;
    }
    if ((mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) != 0) {
        broken_ = true;
        brokenWhy_ = "its folder is no longer watched (removed or unmounted)";
        ForgetAll(brokenWhy_);
        return;
    }
    if (length == 0 || (mask & IN_ISDIR) != 0) {
        return;
    }
    ++events_;
    if ((mask & IN_CREATE) != 0) {
        Entry& entry = Add(name, length);
        entry.known = true;
        entry.awaitingOpen = true;
        entry.needsLook = true;
        entry.age = events_;
        return;
    }
    Entry* entry = Find(name, length);
    if (entry == nullptr || !entry->known) {
        return;
    }
    entry->age = events_;
    if (entry->awaitingOpen && (mask & IN_OPEN) == 0) {
        Forget(*entry, "it was linked into its name, not created there");
        return;
    }
    if ((mask & IN_OPEN) != 0) {
        entry->awaitingOpen = false;
        ++entry->count;
    } else if ((mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0) {
        if (--entry->count < 0) {
            Forget(*entry, "more closes than opens were seen (events were merged)");
        }
    } else if ((mask & IN_MOVED_TO) != 0) {
        Forget(*entry, "it was renamed into its name");
    } else if ((mask & (IN_MOVED_FROM | IN_DELETE)) != 0) {
        Forget(*entry, kExistedBefore);
    }
}

// A file seen being born: its identity, its birth time and its own watch.
void OpenCloseBalance::LookAt(Entry& entry) {
    entry.needsLook = false;
    if (!entry.known) {
        return;
    }
    struct statx status {};
    if (statx(folderFd_, entry.name.data(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
              STATX_BASIC_STATS | STATX_BTIME, &status) != 0 ||
        (status.stx_mask & STATX_INO) == 0 || !S_ISREG(status.stx_mode)) {
        Forget(entry, kExistedBefore);
        return;
    }
    if ((status.stx_mask & STATX_BTIME) == 0) {
        Forget(entry, "its filesystem keeps no birth time");
        return;
    }
    const bool bornSince = status.stx_btime.tv_sec > startSeconds_ ||
                           (status.stx_btime.tv_sec == startSeconds_ &&
                            static_cast<long>(status.stx_btime.tv_nsec) >= startNanoseconds_);
    if (!bornSince || status.stx_nlink != 1) {
        Forget(entry, bornSince ? "it has more than one name" : kExistedBefore);
        return;
    }
    entry.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    entry.inode = status.stx_ino;
    entry.fileWatch = AddWatchIn(inotify_, folderFd_, entry.name.data(), kFileEvents);
    if (entry.fileWatch < 0) {
        Forget(entry,
               errno == EEXIST ? "it has more than one name" : "it cannot be watched (inotify)");
    }
}

void OpenCloseBalance::Drain() {
    alignas(inotify_event) std::array<char, 16384> buffer{};
    bool born = false;
    // A bounded share per call, so that a folder another program keeps very
    // busy costs a tick a few milliseconds at most; what is left is taken in
    // by the next call, and until then no count is trusted.
    behind_ = true;
    for (int reads = 0; reads < kMostReadsPerDrain; ++reads) {
        const ssize_t length = read(inotify_, buffer.data(), buffer.size());
        if (length <= 0) {
            behind_ = false;  // EAGAIN: nothing more queued
            break;
        }
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            const std::size_t nameLength = event->len > 0 ? strnlen(event->name, event->len) : 0;
            Take(event->wd, event->mask, event->name, nameLength);
            born = born || (event->mask & IN_CREATE) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (born) {
        for (Entry& entry : entries_) {
            if (entry.used && entry.needsLook) {
                LookAt(entry);
            }
        }
    }
}

OpenCloseBalance::Answer OpenCloseBalance::Of(const char* name, const struct stat& file,
                                              long own) const {
    if (broken_) {
        return {State::Unknown, 0, brokenWhy_};
    }
    if (behind_) {
        return {State::InUse, 0, ""};  // events still queued: wait for them
    }
    const Entry* entry = Find(name);
    if (entry == nullptr) {
        return {State::Unknown, 0, kExistedBefore};
    }
    if (!entry->known) {
        return {State::Unknown, 0, entry->why};
    }
    if (entry->needsLook || entry->device != file.st_dev || entry->inode != file.st_ino) {
        return {State::Unknown, 0, kExistedBefore};
    }
    if (entry->awaitingOpen) {
        return {State::InUse, 0, ""};  // its creator is still opening it
    }
    const long others = entry->count - own;
    return {others == 0 ? State::Free : State::InUse, others, ""};
}

}  // namespace kestavo::platform
