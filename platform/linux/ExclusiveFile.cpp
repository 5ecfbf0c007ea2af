#include "platform/ExclusiveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/LeaseSignal.h"
#include "platform/linux/OpenDescriptorScan.h"

// Linux has no share-deny open. A write lease comes closest: the kernel
// grants it only while no other descriptor of the file is open anywhere
// (this process included), and while it is held every other open waits for
// its release (a non-blocking one fails at once). Where leases are refused
// for a reason other than another opener, /proc is scanned instead.

namespace kestavo::platform {
namespace {

enum class Lease { Taken, OtherOpener, Unavailable };

Lease TryWriteLease(int fd) {
    EnsureLeaseBreakSignalHandled();
    if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        return Lease::Taken;
    }
    // EINVAL: the filesystem has no leases (NFS, FUSE). EACCES: the file
    // belongs to another user and we lack CAP_LEASE.
    return errno == EINVAL || errno == EACCES ? Lease::Unavailable : Lease::OtherOpener;
}

// Decides whether `fd` is the file's only open descriptor. On success the
// result tells whether a lease now keeps other openers out.
bool ClaimSoleOpener(int fd, const struct stat& status, bool& leased) {
    switch (TryWriteLease(fd)) {
        case Lease::Taken:
            leased = true;
            return true;
        case Lease::OtherOpener:
            return false;
        case Lease::Unavailable:
            leased = false;
            return !AnotherDescriptorIsOpen(status.st_dev, status.st_ino, fd);
    }
    return false;
}

void ReleaseLease(int fd) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
}

bool IsBareName(const char* name) {
    return name != nullptr && *name != '\0' && std::strchr(name, '/') == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

bool HasWritePermissionBit(const struct stat& status) {
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

ExclusiveFile ExclusiveFile::OpenForReading(const char* name) {
    // Non-blocking: a FIFO or a file leased by another program must not
    // hang the one thread.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return {};
    }
    struct stat status {};
    bool leased = false;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !ClaimSoleOpener(fd, status, leased)) {
        close(fd);
        return {};
    }
    // Only a probe: a lease held for the whole run would make every other
    // program that opens the file wait for the kernel's break timeout.
    if (leased) {
        ReleaseLease(fd);
    }
    return {fd, false};
}

ExclusiveFile ExclusiveFile::OpenForWriting(const Folder& folder, const char* name) {
    if (!folder.IsOpen() || !IsBareName(name)) {
        return {};
    }
    const int dirFd = static_cast<int>(folder.Native());
    // Look before opening: opening a device can have effects of its own.
    struct stat before {};
    if (fstatat(dirFd, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode) ||
        !HasWritePermissionBit(before)) {
        return {};
    }
    const int fd = openat(dirFd, name, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return {};
    }
    struct stat status {};
    bool leased = false;
    if (fstat(fd, &status) != 0 || !SameFile(before, status) ||
        !ClaimSoleOpener(fd, status, leased)) {
        close(fd);
        return {};
    }
    return {fd, leased};
}

std::optional<std::uint64_t> ExclusiveFile::Size() const {
    struct stat status {};
    if (!IsOpen() || fstat(static_cast<int>(handle_), &status) != 0 || status.st_size < 0) {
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
        count = read(static_cast<int>(handle_), into.data(), into.size());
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
        count = write(static_cast<int>(handle_), bytes.data(), bytes.size());
    } while (count < 0 && errno == EINTR);
    return count < 0 ? IoResult{} : IoResult{true, static_cast<std::size_t>(count)};
}

void ExclusiveFile::Close() noexcept {
    if (handle_ == kNoHandle) {
        return;
    }
    const int fd = static_cast<int>(handle_);
    if (leased_) {
        ReleaseLease(fd);
    }
    close(fd);
    handle_ = kNoHandle;
    leased_ = false;
}

}  // namespace kestavo::platform
