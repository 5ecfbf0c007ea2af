#include "platform/linux/OpenCloseBalance.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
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
#include <utility>

namespace kestavo::platform {
namespace {

// What the folder is watched for. Opens and closes by name count only
// between a file's birth and its own watch. IN_MODIFY is not counted: a
// write between two opens keeps them apart in the queue before a file has
// its own watch. IN_EXCL_UNLINK: a removed file's last closes, which would
// come under its old name, must not be counted against a new file of that
// name.
constexpr std::uint32_t kFolderEvents = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_CREATE |
                                        IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                        IN_DELETE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// The folder's watch while the count is given up (see Drain): the folder
// itself only, none of its files' events.
constexpr std::uint32_t kFolderOnly = IN_DELETE_SELF | IN_ONLYDIR;
// A file's own watch sees its opens through any name or folder.
constexpr std::uint32_t kFileEvents =
    IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_DONT_FOLLOW | IN_MASK_CREATE;

// How long a born file may wait for its creator's open, and an event of
// the folder's watch for the file's own repetition of it, before that is
// taken as not coming: both follow within microseconds when they come.
constexpr long long kSettleMs = 100;

// The CPU one drain may spend taking in events, and how long the count stays
// given up once a drain could not keep up.
constexpr long long kDrainBudgetNs = 2'000'000;
constexpr int kMostDrainsBehind = 6;  // out of it or busy, without a quiet queue between
constexpr int kQuietQueueBytes = 64 * 1024;
constexpr int kBusyQueueBytes = 256 * 1024;  // some 8,000 events
constexpr long long kQuietMs = 150;
constexpr long long kGivenUpMs = 10'000;

// Filesystems whose files other machines can open, unseen by this kernel's
// inotify (statfs f_type values).
constexpr unsigned long kNfs = 0x6969UL;
constexpr unsigned long kSmb = 0x517BUL;
constexpr unsigned long kCifs = 0xFF534D42UL;
constexpr unsigned long kSmb2 = 0xFE534D42UL;
constexpr unsigned long kCeph = 0x00C36400UL;
constexpr unsigned long kNineP = 0x01021997UL;
constexpr unsigned long kOpenAfs = 0x5346414FUL;
constexpr unsigned long kKernelAfs = 0x6B414653UL;
constexpr unsigned long kCoda = 0x73757245UL;
constexpr unsigned long kOcfs2 = 0x7461636FUL;
constexpr unsigned long kGfs2 = 0x01161970UL;
constexpr unsigned long kLustre = 0x0BD00BD0UL;
constexpr unsigned long kOrangeFs = 0x13661366UL;
constexpr unsigned long kFuse = 0x65735546UL;  // sshfs and most cluster clients
constexpr std::array<unsigned long, 14> kSharedFilesystems = {
    kNfs,       kSmb,  kCifs,  kSmb2, kCeph,   kNineP,    kOpenAfs,
    kKernelAfs, kCoda, kOcfs2, kGfs2, kLustre, kOrangeFs, kFuse};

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

// This thread's CPU time: time spent waiting for a CPU on a loaded machine
// is not the drain's.
long long CpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

Blindness OpenCloseBalance::WhyNotStarted(int folderFd) {
    return IsShared(folderFd) ? Blindness::CountSharedFilesystem : Blindness::CountNotWatched;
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

OpenCloseBalance::Entry& OpenCloseBalance::Add(const char* name, std::size_t length) {
    // The same name again, else a free slot, else the one longest untouched
    // that is not the name asked about last.
    Entry* slot = Find(name, length);
    if (slot == nullptr) {
        const auto rank = [this](const Entry& entry) -> unsigned long long {
            if (!entry.used) {
                return 0;
            }
            if (std::strcmp(entry.name.data(), kept_.data()) == 0) {
                return ~0ULL;
            }
            return entry.age + 1;
        };
        auto* const oldest =
            std::min_element(entries_.begin(), entries_.end(),
                             [&rank](const Entry& a, const Entry& b) { return rank(a) < rank(b); });
        slot = &entries_.at(static_cast<std::size_t>(std::distance(entries_.begin(), oldest)));
        if (slot->used) {
            lost_ = Blindness::CountNotFollowed;
        }
    }
    Remove(*slot);
    slot->used = true;
    std::memcpy(slot->name.data(), name, length);
    slot->name[length] = '\0';
    return *slot;
}

// Not const, though the compiler would allow it: the entry is one of this
// object's, and its watch is this object's inotify's.
// NOLINTNEXTLINE(readability-make-member-function-const)
void OpenCloseBalance::Remove(Entry& entry) {
    if (entry.fileWatch >= 0) {
        inotify_rm_watch(inotify_, entry.fileWatch);
    }
    entry = Entry{};
}

// NOLINTNEXTLINE(readability-make-member-function-const)
void OpenCloseBalance::Forget(Entry& entry, Blindness why) {
    if (entry.known) {
        entry.why = why;
    }
    entry.known = false;
    if (entry.fileWatch >= 0) {
        inotify_rm_watch(inotify_, entry.fileWatch);
        entry.fileWatch = -1;
    }
}

void OpenCloseBalance::ForgetAll(Blindness why) {
    lost_ = why;
    for (Entry& entry : entries_) {
        if (entry.used) {
            Forget(entry, why);
        }
    }
}

void OpenCloseBalance::Count(Entry& entry, Pending kind) {
    if (kind == Pending::Open) {
        ++entry.count;
    } else if (kind == Pending::Close && --entry.count < 0) {
        Forget(entry, Blindness::CountMerged);
    }
}

void OpenCloseBalance::TakeFolderEvent(unsigned mask, const char* name, std::size_t length) {
    if (length == 0 || (mask & IN_ISDIR) != 0) {
        return;
    }
    ++events_;
    if ((mask & IN_CREATE) != 0) {
        Entry& entry = Add(name, length);
        entry.known = true;
        entry.awaitingOpen = true;
        entry.needsLook = true;
        entry.waitingSince = NowMs();
        entry.age = events_;
        return;
    }
    if ((mask & IN_MOVED_TO) != 0) {
        Entry& entry = Add(name, length);
        entry.why = Blindness::CountRenamedIn;
        entry.age = events_;
        return;
    }
    Entry* entry = Find(name, length);
    if (entry == nullptr) {
        return;
    }
    if ((mask & (IN_MOVED_FROM | IN_DELETE)) != 0) {
        Remove(*entry);  // the name no longer leads to that file
        return;
    }
    if (!entry->known) {
        return;
    }
    entry->age = events_;
    const Pending kind = (mask & IN_OPEN) != 0                               ? Pending::Open
                         : (mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0 ? Pending::Close
                                                                             : Pending::None;
    if (entry->awaitingOpen) {
        // Anything but an open right after the birth: the file came with
        // opens of its own from elsewhere (link, O_TMPFILE).
        if (kind != Pending::Open) {
            Forget(*entry, Blindness::CountLinkedIn);
            return;
        }
        entry->awaitingOpen = false;
        Count(*entry, kind);
        return;
    }
    if (kind == Pending::None || entry->settled) {
        return;  // once its own watch has spoken, only it counts
    }
    if (entry->fileWatch < 0) {
        Count(*entry, kind);  // between the birth and its own watch
        return;
    }
    // Its own watch is there but has not reported yet: this is either an
    // event from before the watch, or one that the watch repeats next.
    if (entry->pending != Pending::None) {
        Count(*entry, entry->pending);
    }
    entry->pending = kind;
    entry->waitingSince = NowMs();
}

void OpenCloseBalance::TakeFileEvent(int watch, unsigned mask) {
    Entry* const entry = std::find_if(entries_.begin(), entries_.end(), [watch](const Entry& e) {
        return e.used && e.fileWatch == watch;
    });
    if (entry == entries_.end()) {
        return;
    }
    if ((mask & IN_IGNORED) != 0) {
        entry->fileWatch = -1;
        Forget(*entry, Blindness::CountFileNotWatched);
        return;
    }
    const Pending kind = (mask & IN_OPEN) != 0                               ? Pending::Open
                         : (mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0 ? Pending::Close
                                                                             : Pending::None;
    if (!entry->known || kind == Pending::None) {
        return;
    }
    ++events_;
    entry->age = events_;
    entry->settled = true;
    if (entry->pending == kind) {
        entry->pending = Pending::None;  // the folder's event, repeated
    } else if (entry->pending != Pending::None) {
        Count(*entry, std::exchange(entry->pending, Pending::None));
    }
    if (entry->known) {
        Count(*entry, kind);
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
        Forget(entry, Blindness::CountBeforeWatch);
        return;
    }
    if ((status.stx_mask & STATX_BTIME) == 0) {
        Forget(entry, Blindness::CountNoBirthTime);
        return;
    }
    const bool bornSince = status.stx_btime.tv_sec > startSeconds_ ||
                           (status.stx_btime.tv_sec == startSeconds_ &&
                            static_cast<long>(status.stx_btime.tv_nsec) >= startNanoseconds_);
    if (!bornSince) {
        Forget(entry, Blindness::CountBeforeWatch);
        return;
    }
    entry.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    entry.inode = status.stx_ino;
    entry.fileWatch = AddWatchIn(inotify_, folderFd_, entry.name.data(), kFileEvents);
    if (entry.fileWatch < 0) {
        // EEXIST: the inode has a watch already, under another name here.
        Forget(entry, errno == EEXIST ? Blindness::CountLinkedIn : Blindness::CountFileNotWatched);
    }
}

// Gives the count up while others keep the folder too busy to read its
// queue within a tick: every count is forgotten, and the folder's watch no
// longer reports its files' events, so the queue empties at once.
void OpenCloseBalance::GiveUp() {
    ForgetAll(Blindness::CountOverflow);
    givenUpUntilMs_ = NowMs() + kGivenUpMs;
    (void)AddWatchIn(inotify_, folderFd_, ".", kFolderOnly);
}

// Counts again once the queue is empty. Events of the full mask may already
// be queued behind those of the reduced one, unseparated: every file born
// before the next drain has ended gets no count (the creator's open may have
// gone unreported).
void OpenCloseBalance::TakeUpAgain() {
    if (AddWatchIn(inotify_, folderFd_, ".", kFolderEvents) == folderWatch_) {
        givenUpUntilMs_ = 0;
        blindDrain_ = true;
    }
}

void OpenCloseBalance::Drain() {
    // What is queued now is taken in, every event from before this call, so
    // that an answer after it covers every open made before it; within a
    // budget: a folder others keep busier than that gives the count up.
    int queued = 0;
    if (ioctl(inotify_, FIONREAD, &queued) != 0) {
        queued = 1;  // one read, then
    }
    const bool givenUp = givenUpUntilMs_ != 0;
    if (givenUp && queued == 0 && NowMs() >= givenUpUntilMs_) {
        TakeUpAgain();
        return;
    }
    // Quiet: little queued a tick after the last busy drain (another drain
    // of the same tick always finds little).
    if (queued <= kQuietQueueBytes && NowMs() - lastBusyMs_ >= kQuietMs) {
        drainsBehind_ = 0;  // whatever came before was a burst, not a busy folder
    } else if (queued > kBusyQueueBytes && givenUpUntilMs_ == 0) {
        lastBusyMs_ = NowMs();
        if (++drainsBehind_ >= kMostDrainsBehind) {
            GiveUp();  // the queue refills faster than it is read
            return;
        }
    }
    const bool blind = givenUp || std::exchange(blindDrain_, false);
    const long long start = CpuNs();
    // Not zeroed: read() fills what is looked at.
    alignas(inotify_event) std::array<char, kReadSize> buffer;  // NOLINT
    bool born = false;
    behind_ = false;
    // Given up, the queue's last events are read a buffer a drain.
    for (int reads = 0; queued > 0 && !(givenUp && reads == 1); ++reads) {
        if (CpuNs() - start > kDrainBudgetNs) {
            // A burst is taken in over a few drains, answering "held" until
            // then; a folder kept busier than that gives the count up.
            if (givenUpUntilMs_ == 0 && ++drainsBehind_ >= kMostDrainsBehind) {
                GiveUp();  // the rest is read by the next drains, unlooked at
            }
            behind_ = givenUpUntilMs_ == 0;
            break;
        }
        const ssize_t length = read(inotify_, buffer.data(), buffer.size());
        if (length <= 0) {
            break;  // EAGAIN
        }
        queued -= static_cast<int>(length);
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const bool folders = event->wd == folderWatch_;
            if (folders && (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) != 0) {
                broken_ = true;
                ForgetAll(Blindness::CountFolderGone);
                continue;
            }
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                ForgetAll(Blindness::CountOverflow);
            } else if (givenUpUntilMs_ != 0) {
                continue;  // nothing counts
            } else if (!folders) {
                TakeFileEvent(event->wd, event->mask);
            } else {
                const std::size_t nameLength =
                    event->len > 0 ? strnlen(event->name, event->len) : 0;
                if (blind && (event->mask & IN_CREATE) != 0 && nameLength > 0) {
                    Add(event->name, nameLength).why = Blindness::CountOverflow;  // no count
                    continue;
                }
                TakeFolderEvent(event->mask, event->name, nameLength);
                born = born || (event->mask & IN_CREATE) != 0;
            }
        }
    }
    const long long now = NowMs();
    for (Entry& entry : entries_) {
        if (!entry.used) {
            continue;
        }
        if (born && entry.needsLook) {
            LookAt(entry);
        }
        if (behind_ || now - entry.waitingSince < kSettleMs) {
            continue;
        }
        if (entry.known && entry.awaitingOpen) {
            Forget(entry, Blindness::CountLinkedIn);  // no creator's open came
        } else if (entry.known && entry.pending != Pending::None) {
            Count(entry, std::exchange(entry.pending, Pending::None));  // from before the watch
        }
    }
}

Blindness OpenCloseBalance::WhyUnfollowed(const char* name) const {
    struct statx status {};
    if (statx(folderFd_, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_BTIME, &status) !=
        0) {
        return Blindness::CountBeforeWatch;
    }
    if ((status.stx_mask & STATX_BTIME) == 0) {
        return Blindness::CountNoBirthTime;
    }
    const bool bornSince = status.stx_btime.tv_sec > startSeconds_ ||
                           (status.stx_btime.tv_sec == startSeconds_ &&
                            static_cast<long>(status.stx_btime.tv_nsec) >= startNanoseconds_);
    // Born since the watch began but not in the table: only if the table
    // lost names (an overflow, too many new files) was its birth missed.
    return bornSince && lost_ != Blindness::None ? lost_ : Blindness::CountBeforeWatch;
}

HoldAnswer OpenCloseBalance::BeforeOpening(const char* name) {
    const std::size_t length = strnlen(name, kNameRoom - 1);
    std::memcpy(kept_.data(), name, length);
    kept_.at(length) = '\0';
    if (behind_) {
        return HoldAnswer::Held();
    }
    const Entry* entry = Find(name, length);
    if (entry != nullptr && entry->known &&
        (entry->awaitingOpen || entry->pending != Pending::None || entry->count > 0)) {
        return HoldAnswer::Held();
    }
    return HoldAnswer::Free();
}

HoldAnswer OpenCloseBalance::Of(const char* name, const struct stat& file, long own) {
    const std::size_t length = strnlen(name, kNameRoom - 1);
    std::memcpy(kept_.data(), name, length);
    kept_.at(length) = '\0';
    if (broken_) {
        return HoldAnswer::Maybe(Blindness::CountFolderGone);
    }
    if (behind_) {
        return HoldAnswer::Held();  // events still queued: wait for them
    }
    const Entry* entry = Find(name, length);
    if (entry == nullptr) {
        return HoldAnswer::Maybe(WhyUnfollowed(name));
    }
    if (!entry->known) {
        return HoldAnswer::Maybe(entry->why);
    }
    if (entry->needsLook || entry->device != file.st_dev || entry->inode != file.st_ino) {
        return HoldAnswer::Maybe(Blindness::CountBeforeWatch);
    }
    if (entry->awaitingOpen || entry->pending != Pending::None) {
        return HoldAnswer::Held();  // the next event tells; it comes within the tick
    }
    // Fewer than our own: our opens are not all taken in yet.
    return entry->count == own ? HoldAnswer::Free() : HoldAnswer::Held();
}

}  // namespace kestavo::platform
