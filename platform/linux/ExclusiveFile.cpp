#include "platform/ExclusiveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/linux/FileStatus.h"
#include "platform/linux/LeaseSignal.h"
#include "platform/linux/OpenDescriptorScan.h"

// Linux has no share-deny open. A write lease comes closest: the kernel
// grants it only while no other descriptor of the file is open anywhere
// (this process included), and while it is held every other open waits for
// its release (a non-blocking one fails at once). Where leases are refused
// for a reason other than another opener, /proc is scanned instead.
//
// The follow-on file is decided on before it is opened for writing: a write
// descriptor that is closed again tells every inotify watcher that a writer
// has finished the file. So the name is pinned with O_PATH (which opens no
// device and no pipe), checked, opened for reading through that pin, and
// only once the read descriptor holds the lease (or the scan found no other
// opener) is the same inode opened for writing.

namespace kestavo::platform {
namespace {

constexpr int kNoDescriptor = -1;

enum class Lease { Taken, OtherOpener, Unavailable };

Lease TryWriteLease(int fd) {
    IgnoreFileSignals();
    if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        return Lease::Taken;
    }
    // EINVAL: the filesystem has no leases (NFS). EACCES: the file belongs
    // to another user and we lack CAP_LEASE.
    return errno == EINVAL || errno == EACCES ? Lease::Unavailable : Lease::OtherOpener;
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

// Opens the very inode that `fd` refers to, whatever its name now leads to:
// through /proc/self/fd, which follows the descriptor, not the path.
int Reopen(int fd, int flags) {
    char path[32] = "/proc/self/fd/";
    const std::size_t prefix = std::strlen(path);
    const auto [end, error] = std::to_chars(path + prefix, path + sizeof path - 1, fd);
    if (error != std::errc()) {
        return kNoDescriptor;
    }
    *end = '\0';
    return open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

bool IsBareName(const char* name) {
    return name != nullptr && *name != '\0' && std::strchr(name, '/') == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

bool HasWritePermissionBit(const struct stat& status) {
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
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

// Our own write open would break the lease on the read descriptor, and the
// lease cannot be had while the read descriptor is still open: so release,
// open for writing, close the read descriptor and lease again. Someone who
// opens the file within those microseconds makes the second lease fail;
// then the attempt ends quietly, the file unwritten.
Attempt OpenLeasedForWriting(Descriptor& reader, const struct stat& looked) {
    ReleaseLease(reader.Get());
    Descriptor writer(Reopen(reader.Get(), O_RDWR));
    const int error = errno;
    close(reader.Take());
    if (writer.Get() < 0) {
        return Failed(FailureOfOpen(error));
    }
    if (!IsSameRegularFile(writer.Get(), looked) || TryWriteLease(writer.Get()) != Lease::Taken) {
        return Failed(OpenFailure::Held);
    }
    return {{writer.Take(), true}};
}

// The name is pinned first with O_PATH: a symbolic link stays itself, a FIFO
// or a device is not opened, and whatever is swapped in under the name later
// is not seen. The pin is closed before the lease or the scan look at the
// file. A file the user may write but not read fails here and is waited on.
Attempt OpenPinnedForReading(int folderFd, const char* name, std::span<const FileIdentity> refused,
                             struct stat& looked) {
    const Descriptor pin(openat(folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (pin.Get() < 0) {
        return Failed(FailureOfOpen(errno));
    }
    if (fstat(pin.Get(), &looked) != 0) {
        return Failed(OpenFailure::IoError);
    }
    if (!S_ISREG(looked.st_mode)) {
        return Failed(OpenFailure::NotRegular);
    }
    if (!MayBeWritten(looked, refused)) {
        return Failed(OpenFailure::Refused);
    }
    const int reader = Reopen(pin.Get(), O_RDONLY);
    if (reader < 0) {
        return Failed(FailureOfOpen(errno));
    }
    return {{reader, false}};
}

}  // namespace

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
    switch (TryWriteLease(reader.Get())) {
        case Lease::Taken:
            // Only a probe: see the header.
            ReleaseLease(reader.Get());
            break;
        case Lease::OtherOpener:
            return ExclusiveFile(OpenFailure::Held);
        case Lease::Unavailable:
            if (AnotherDescriptorIsOpen(reader.Get())) {
                return ExclusiveFile(OpenFailure::Held);
            }
            break;
    }
    return ExclusiveFile(NativeFile{reader.Take(), false});
}

ExclusiveFile ExclusiveFile::OpenForWriting(const Folder& folder, const char* name,
                                            std::span<const FileIdentity> refused) {
    if (!folder.IsOpen() || !IsBareName(name)) {
        return ExclusiveFile(OpenFailure::NotRegular);
    }
    struct stat looked {};
    Attempt pinned = OpenPinnedForReading(folder.Native().fd, name, refused, looked);
    if (!pinned.file.IsOpen()) {
        return ExclusiveFile(pinned.failure);
    }
    Descriptor reader(pinned.file.fd);
    if (!IsSameRegularFile(reader.Get(), looked)) {
        return ExclusiveFile(OpenFailure::NotRegular);
    }
    switch (TryWriteLease(reader.Get())) {
        case Lease::Taken: {
            const Attempt leased = OpenLeasedForWriting(reader, looked);
            return FromAttempt(leased.file, leased.failure);
        }
        case Lease::OtherOpener:
            return ExclusiveFile(OpenFailure::Held);
        case Lease::Unavailable:
            break;
    }
    if (AnotherDescriptorIsOpen(reader.Get())) {
        return ExclusiveFile(OpenFailure::Held);
    }
    Descriptor writer(Reopen(reader.Get(), O_RDWR));
    if (writer.Get() < 0) {
        return ExclusiveFile(FailureOfOpen(errno));
    }
    if (!IsSameRegularFile(writer.Get(), looked)) {
        return ExclusiveFile(OpenFailure::NotRegular);
    }
    return ExclusiveFile(NativeFile{writer.Take(), false});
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
    ssize_t count = -1;
    do {
        count = read(native_.fd, into.data(), into.size());
    } while (count < 0 && errno == EINTR);
    return count < 0 ? IoResult{} : IoResult{true, static_cast<std::size_t>(count)};
}

// NOLINTNEXTLINE(readability-make-member-function-const)
IoResult ExclusiveFile::Write(std::span<const std::byte> bytes) {
    if (!IsOpen()) {
        return {};
    }
    ssize_t count = -1;
    do {
        count = write(native_.fd, bytes.data(), bytes.size());
    } while (count < 0 && errno == EINTR);
    return count < 0 ? IoResult{} : IoResult{true, static_cast<std::size_t>(count)};
}

// NOLINTNEXTLINE(readability-make-member-function-const)
IoResult ExclusiveFile::ReadAt(std::uint64_t offset, std::span<std::byte> into) {
    if (!IsOpen() || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return {};
    }
    ssize_t count = -1;
    do {
        count = pread(native_.fd, into.data(), into.size(), static_cast<off_t>(offset));
    } while (count < 0 && errno == EINTR);
    return count < 0 ? IoResult{} : IoResult{true, static_cast<std::size_t>(count)};
}

// NOLINTNEXTLINE(readability-make-member-function-const)
IoResult ExclusiveFile::WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) {
    if (!IsOpen() || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return {};
    }
    ssize_t count = -1;
    do {
        count = pwrite(native_.fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    } while (count < 0 && errno == EINTR);
    return count < 0 ? IoResult{} : IoResult{true, static_cast<std::size_t>(count)};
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
