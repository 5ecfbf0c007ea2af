#include "platform/Folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/linux/FileStatus.h"
#include "platform/linux/OpenCloseBalance.h"

namespace kestavo::platform {

Folder Folder::Open(std::string_view path) {
    // The chooser's path is not zero-terminated where the name begins.
    const std::string terminated = path.empty() ? std::string(".") : std::string(path);
    const int fd = open(terminated.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    // O_PATH opens a folder the user may not search as well; looking up "."
    // in it needs the search right that opening its files will need.
    if (faccessat(fd, ".", X_OK, AT_EACCESS) != 0) {
        close(fd);
        return {};
    }
    NativeFolder native;
    native.fd = fd;
    struct statx mount {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &mount) == 0) {
        native.mountKnown = true;
        native.mountId = (mount.stx_mask & STATX_MNT_ID) != 0 ? mount.stx_mnt_id : 0;
        native.deviceMajor = mount.stx_dev_major;
        native.deviceMinor = mount.stx_dev_minor;
    }
    return Folder(native);
}

FileIdentity Folder::IdentityOf(const char* name) const {
    struct stat status {};
    if (!IsOpen() || name == nullptr || fstatat(native_.fd, name, &status, 0) != 0) {
        return {};
    }
    return IdentityOfStatus(status);
}

void Folder::FollowOpens() {
    if (IsOpen() && native_.balance == nullptr) {
        native_.balance = OpenCloseBalance::Start(native_.fd).release();
    }
}

void Folder::CatchUp() const {
    if (native_.balance != nullptr) {
        native_.balance->Drain();
    }
}

void Folder::Close() noexcept {
    if (native_.IsOpen()) {
        delete native_.balance;
        close(native_.fd);
        native_ = {};
    }
}

}  // namespace kestavo::platform
