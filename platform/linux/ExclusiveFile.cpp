#include "platform/ExclusiveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/linux/FileSignals.h"
#include "platform/linux/FileStatus.h"
#include "platform/linux/OpenCloseBalance.h"
#include "platform/linux/OpenDescriptorScan.h"

// Linux has no share-deny open. A write lease comes closest: the kernel
// grants it only while no other descriptor of the file is open anywhere
// (this process included), and while it is held every other open waits for
// its release (a non-blocking one fails at once). Where leases are refused
// for a reason other than another opener, the evidence is looked for in this
// order: the balance of opens and closes that the folder's watch counted
// (OpenCloseBalance), where it is known; else /proc. Each look answers with
// a HoldAnswer; where none can tell, the file is waited on and the open's
// WaitCauses say why.
//
// The follow-on file is decided on before it is opened for writing: a write
// descriptor that is closed again tells every inotify watcher that a writer
// has finished the file. So the name is looked at with statx (which opens no
// device and no pipe), checked, and opened for reading; only once the read
// descriptor holds the lease (or the evidence says nobody else has it) is
// the file opened for writing. Each later open is by name, with O_NOFOLLOW,
// and counts only if it reaches the inode looked at: no /proc/self/fd, which a
// sandbox may not have.

namespace kestavo::platform {
namespace {

constexpr int kNoDescriptor = -1;

// Takes a lease of `kind`. Free: it is held. Held: another opener keeps it
// from us (a write lease: any other descriptor of the file; a read lease: a
// descriptor open for writing, or a writer waiting for another holder's
// lease to go). MaybeHeld: refused for a reason that says nothing of
// openers.
HoldAnswer TryLease(int fd, int kind) {
    IgnoreFileSignals();
    if (fcntl(fd, F_SETLEASE, kind) == 0) {
        return HoldAnswer::Free();
    }
    switch (errno) {
        case EINVAL:  // the filesystem has no leases (NFS)
            return HoldAnswer::Maybe(Blindness::LeaseNotSupported);
        case EACCES:  // another user's file, and no CAP_LEASE
            return HoldAnswer::Maybe(Blindness::LeaseNotOwner);
        default:
            return HoldAnswer::Held();
    }
}

// A read or write call, again while a signal interrupts it.
template <typename Call>
IoResult Transfer(Call call) {
    ssize_t count = -1;
    do {
        count = call();
    } while (count < 0 && errno == EINTR);
    return count < 0 ? IoResult{} : IoResult{true, static_cast<std::size_t>(count)};
}

void ReleaseLease(int fd) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
}

// Closes a descriptor when the scope ends, unless it was taken.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    [[nodiscard]] int Get() const { return fd_; }
    int Take() { return std::exchange(fd_, kNoDescriptor); }

  private:
    int fd_;
};

bool IsBareName(const char* name) {
    return name != nullptr && *name != '\0' && std::strchr(name, '/') == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// A file that only the follow-on name leads to, and not one the caller
// keeps apart (the basic file, the template).
bool MayBeWritten(const struct stat& status, std::span<const FileIdentity> refused) {
    return S_ISREG(status.st_mode) && HasWritePermissionBit(status) && status.st_nlink == 1 &&
           std::find(refused.begin(), refused.end(), IdentityOfStatus(status)) == refused.end();
}

bool IsSameRegularFile(int fd, const struct stat& expected) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_dev == expected.st_dev &&
           status.st_ino == expected.st_ino;
}

// A file mounted over the follow-on name (a bind mount of some other file),
// or one that is on another mount than its folder, is not the folder's to
// write.
bool IsOnTheFoldersMount(const NativeFolder& folder, const struct statx& file) {
    if (!folder.mountKnown) {
        return false;
    }
    if ((file.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
        (file.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
        return false;
    }
    // The folder's own mount never changes: its descriptor was looked at once.
    if ((file.stx_mask & STATX_MNT_ID) != 0 && folder.mountId != 0) {
        return file.stx_mnt_id == folder.mountId;
    }
    return file.stx_dev_major == folder.deviceMajor && file.stx_dev_minor == folder.deviceMinor;
}

// What a failed open of an existing name says about the file.
OpenFailure FailureOfOpen(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return OpenFailure::NotThere;
        case EACCES:
        case EPERM:
        case EROFS:
            return OpenFailure::Refused;
        case EAGAIN:  // a lease of another program: it is in use
            return OpenFailure::Held;
        case ELOOP:
        case ENXIO:
        case EISDIR:
            return OpenFailure::NotRegular;
        default:
            return OpenFailure::IoError;
    }
}

// Opened, or why not.
struct Attempt {
    NativeFile file;
    OpenFailure failure = OpenFailure::None;
};

Attempt Failed(OpenFailure failure) {
    return {{}, failure};
}

// The name opened again, by name, counted only if it still leads to the
// inode that was looked at: whatever was swapped in meanwhile (a link, a
// FIFO, another file) is closed unused. Non-blocking: a FIFO swapped in
// must not hang the one thread.
Attempt OpenAgain(int folderFd, const char* name, int flags, const struct stat& looked) {
    Descriptor opened(
        openat(folderFd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (opened.Get() < 0) {
        return Failed(FailureOfOpen(errno));
    }
    if (!IsSameRegularFile(opened.Get(), looked)) {
        return Failed(OpenFailure::NotRegular);
    }
    return {{opened.Take(), false}};
}

// Our own write open would break the lease on the read descriptor, and the
// lease cannot be had while the read descriptor is still open: so release,
// open for writing, close the read descriptor and lease again. Someone who
// opens the file within those microseconds makes the second lease fail;
// then the attempt ends quietly, the file unwritten.
Attempt OpenLeasedForWriting(int folderFd, const char* name, Descriptor& reader,
                             const struct stat& looked) {
    ReleaseLease(reader.Get());
    Attempt writer = OpenAgain(folderFd, name, O_RDWR, looked);
    close(reader.Take());
    if (!writer.file.IsOpen()) {
        return writer;
    }
    Descriptor written(writer.file.fd);
    if (TryLease(written.Get(), F_WRLCK).holding != Holding::Free) {
        return Failed(OpenFailure::Held);
    }
    return {{written.Take(), true}};
}

// The name is looked at first, without following a symbolic link and
// without opening anything (a FIFO or a device is never opened). Whatever is
// swapped in under the name later is caught by OpenAgain, which counts an
// open only if it reaches the inode looked at here.
OpenFailure LookAtName(const NativeFolder& folder, const char* name,
                       std::span<const FileIdentity> refused, struct stat& looked) {
    struct statx file {};
    if (statx(folder.fd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
              STATX_BASIC_STATS | STATX_MNT_ID, &file) != 0) {
        return FailureOfOpen(errno);
    }
    constexpr unsigned kNeeded = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO;
    if ((file.stx_mask & kNeeded) != kNeeded) {
        return OpenFailure::IoError;
    }
    looked = {};
    looked.st_dev = makedev(file.stx_dev_major, file.stx_dev_minor);
    looked.st_ino = file.stx_ino;
    looked.st_mode = file.stx_mode;
    looked.st_nlink = file.stx_nlink;
    looked.st_uid = file.stx_uid;
    looked.st_gid = file.stx_gid;
    looked.st_size = static_cast<off_t>(file.stx_size);
    if (!S_ISREG(looked.st_mode)) {
        return OpenFailure::NotRegular;
    }
    if (!MayBeWritten(looked, refused) || !IsOnTheFoldersMount(folder, file)) {
        return OpenFailure::Refused;
    }
    return OpenFailure::None;
}

// Where no lease can be had: the open/close count where it is known, else
// /proc. `own` is how many open descriptions of the file this call holds
// itself. MaybeHeld only when both are blind; `causes` then says why.
HoldAnswer LookWithoutLease(const Folder& folder, const char* name, int reader,
                            const struct stat& looked, long own, WaitCauses& causes,
                            bool& counted) {
    OpenCloseBalance* balance = folder.Native().balance;
    if (balance != nullptr) {
        balance->Drain();
        const HoldAnswer count = balance->Of(name, looked, own);
        counted = count.holding != Holding::MaybeHeld;
        if (counted) {
            return count;
        }
        causes.count = count.why;
    } else {
        causes.count = OpenCloseBalance::WhyNotStarted(folder.Native().fd);
    }
    const HoldAnswer scan = LookForOtherOpeners(reader, folder.Native().scanMemo);
    causes.scan = scan.why;
    return scan;
}

}  // namespace

// The template is shared by readers and kept from writers: a read lease is
// granted only while no descriptor of the file is open for writing
// anywhere, and while it is held every open for writing (and every
// truncate) waits for it. It is held until Close. A writer that will not
// give up waits for the kernel's lease-break-time (45 s by default) and is
// then let in; the run keeps the bytes it read at the start, and the break
// signal is ignored (IgnoreFileSignals).
ExclusiveFile ExclusiveFile::OpenForReading(const char* name) {
    // Non-blocking: a FIFO or a file leased by another program must not
    // hang the one thread.
    Descriptor reader(open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (reader.Get() < 0) {
        return ExclusiveFile(FailureOfOpen(errno));
    }
    struct stat status {};
    if (fstat(reader.Get(), &status) != 0) {
        return ExclusiveFile(OpenFailure::IoError);
    }
    if (!S_ISREG(status.st_mode)) {
        return ExclusiveFile(OpenFailure::NotRegular);
    }
    const HoldAnswer lease = TryLease(reader.Get(), F_RDLCK);
    switch (lease.holding) {
        case Holding::Free:
            return ExclusiveFile(NativeFile{reader.Take(), true});
        case Holding::Held:
            return ExclusiveFile(OpenFailure::Held);
        case Holding::MaybeHeld: {
            ScanMemo memo;
            const HoldAnswer scan = LookForOtherOpeners(reader.Get(), memo);
            if (scan.holding == Holding::Held) {
                return ExclusiveFile(OpenFailure::Held);
            }
            if (scan.holding == Holding::MaybeHeld) {
                return ExclusiveFile(OpenFailure::MaybeHeld,
                                     {lease.why, Blindness::CountNotInFolder, scan.why});
            }
            break;
        }
    }
    return ExclusiveFile(NativeFile{reader.Take(), false});
}

ExclusiveFile ExclusiveFile::OpenForWriting(const Folder& folder, const char* name,
                                            std::span<const FileIdentity> refused) {
    if (!folder.IsOpen() || !IsBareName(name)) {
        return ExclusiveFile(OpenFailure::NotRegular);
    }
    const int folderFd = folder.Native().fd;
    struct stat looked {};
    const OpenFailure checked = LookAtName(folder.Native(), name, refused, looked);
    if (checked != OpenFailure::None) {
        return ExclusiveFile(checked);
    }
    // A count that says "held" spares every open; and a new file whose
    // creator's open has not been seen yet must not get ours first.
    OpenCloseBalance* balance = folder.Native().balance;
    if (balance != nullptr && balance->BeforeOpening(name).holding == Holding::Held) {
        return ExclusiveFile(OpenFailure::Held);
    }
    const Attempt opened = OpenAgain(folderFd, name, O_RDONLY, looked);
    if (!opened.file.IsOpen()) {
        return ExclusiveFile(opened.failure);
    }
    Descriptor reader(opened.file.fd);
    const HoldAnswer lease = TryLease(reader.Get(), F_WRLCK);
    if (lease.holding == Holding::Free) {
        const Attempt leased = OpenLeasedForWriting(folderFd, name, reader, looked);
        return FromAttempt(leased.file, leased.failure);
    }
    if (lease.holding == Holding::Held) {
        return ExclusiveFile(OpenFailure::Held);
    }
    // Only a file this user may write is worth looking for holders: one it
    // may not is refused, with no reason line about others.
    if (faccessat(folderFd, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        return ExclusiveFile(OpenFailure::Refused);
    }
    WaitCauses causes{lease.why};
    bool counted = false;
    const HoldAnswer before =
        LookWithoutLease(folder, name, reader.Get(), looked, 1, causes, counted);
    if (before.holding != Holding::Free) {
        return before.holding == Holding::Held ? ExclusiveFile(OpenFailure::Held)
                                               : ExclusiveFile(OpenFailure::MaybeHeld, causes);
    }
    Attempt writer = OpenAgain(folderFd, name, O_RDWR, looked);
    if (!writer.file.IsOpen()) {
        return ExclusiveFile(writer.failure);
    }
    Descriptor written(writer.file.fd);
    // Counted once more with the write descriptor open: an opener who came
    // in since the first look is seen now, before anything is written.
    if (counted) {
        balance->Drain();
        if (balance->Of(name, looked, 2).holding != Holding::Free) {
            return ExclusiveFile(OpenFailure::Held);
        }
    }
    return ExclusiveFile(NativeFile{written.Take(), false});
}

FileIdentity ExclusiveFile::Identity() const {
    struct stat status {};
    if (!IsOpen() || fstat(native_.fd, &status) != 0) {
        return {};
    }
    return IdentityOfStatus(status);
}

std::optional<std::uint64_t> ExclusiveFile::Size() const {
    struct stat status {};
    if (!IsOpen() || fstat(native_.fd, &status) != 0 || status.st_size < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

// Not const: both move the file position.
// NOLINTNEXTLINE(readability-make-member-function-const)
IoResult ExclusiveFile::Read(std::span<std::byte> into) {
    if (!IsOpen()) {
        return {};
    }
    return Transfer([&] { return read(native_.fd, into.data(), into.size()); });
}

// NOLINTNEXTLINE(readability-make-member-function-const)
IoResult ExclusiveFile::Write(std::span<const std::byte> bytes) {
    if (!IsOpen()) {
        return {};
    }
    return Transfer([&] { return write(native_.fd, bytes.data(), bytes.size()); });
}

// NOLINTNEXTLINE(readability-make-member-function-const)
IoResult ExclusiveFile::ReadAt(std::uint64_t offset, std::span<std::byte> into) {
    if (!IsOpen() || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return {};
    }
    return Transfer(
        [&] { return pread(native_.fd, into.data(), into.size(), static_cast<off_t>(offset)); });
}

// NOLINTNEXTLINE(readability-make-member-function-const)
IoResult ExclusiveFile::WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) {
    if (!IsOpen() || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return {};
    }
    return Transfer(
        [&] { return pwrite(native_.fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
}

void ExclusiveFile::Unlock() noexcept {
    if (native_.leased) {
        ReleaseLease(native_.fd);
        native_.leased = false;
    }
}

void ExclusiveFile::Close() noexcept {
    if (!IsOpen()) {
        return;
    }
    Unlock();
    close(native_.fd);
    native_ = {};
}

}  // namespace kestavo::platform
