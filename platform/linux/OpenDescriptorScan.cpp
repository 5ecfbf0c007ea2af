#include "platform/linux/OpenDescriptorScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string_view>

namespace kestavo::platform {
namespace {

bool IsNumber(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Closes a directory stream when the scope ends.
struct DirCloser {
    DIR* dir;
    ~DirCloser() {
        if (dir != nullptr) {
            closedir(dir);
        }
    }
};

bool ProcessHasFile(int procFd, std::string_view pid, dev_t device, ino_t inode,
                    int skipDescriptor) {
    char fdPath[64] = {};
    const std::string_view suffix = "/fd";
    if (pid.size() + suffix.size() >= sizeof fdPath) {
        return false;
    }
    std::memcpy(fdPath, pid.data(), pid.size());
    std::memcpy(fdPath + pid.size(), suffix.data(), suffix.size());

    const int fdDirFd = openat(procFd, fdPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDirFd < 0) {
        return false;  // gone, or not ours to see
    }
    DirCloser fds{fdopendir(fdDirFd)};
    if (fds.dir == nullptr) {
        close(fdDirFd);
        return false;
    }
    while (const dirent* entry = readdir(fds.dir)) {
        const std::string_view name = entry->d_name;
        if (!IsNumber(name)) {
            continue;
        }
        if (skipDescriptor >= 0) {
            int number = -1;
            std::from_chars(name.data(), name.data() + name.size(), number);
            if (number == skipDescriptor) {
                continue;
            }
        }
        struct stat target {};
        if (fstatat(fdDirFd, entry->d_name, &target, 0) == 0 && target.st_dev == device &&
            target.st_ino == inode) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool AnotherDescriptorIsOpen(dev_t device, ino_t inode, int ownDescriptor) {
    const int procFd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) {
        return false;
    }
    DirCloser proc{fdopendir(procFd)};
    if (proc.dir == nullptr) {
        close(procFd);
        return false;
    }
    char self[16] = {};
    const auto [end, error] = std::to_chars(self, self + sizeof self - 1, getpid());
    const std::string_view selfPid(self, static_cast<std::size_t>(end - self));
    (void)error;

    while (const dirent* entry = readdir(proc.dir)) {
        const std::string_view pid = entry->d_name;
        if (!IsNumber(pid)) {
            continue;
        }
        const int skip = pid == selfPid ? ownDescriptor : -1;
        if (ProcessHasFile(procFd, pid, device, inode, skip)) {
            return true;
        }
    }
    return false;
}

}  // namespace kestavo::platform
