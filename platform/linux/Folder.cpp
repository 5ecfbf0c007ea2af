#include "platform/Folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace kestavo::platform {

Folder Folder::Open(std::string_view path) {
    // The chooser's path is not zero-terminated where the name begins.
    const std::string terminated = path.empty() ? std::string(".") : std::string(path);
    const int fd = open(terminated.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? Folder() : Folder(fd);
}

void Folder::Close() noexcept {
    if (handle_ != kNoHandle) {
        close(static_cast<int>(handle_));
        handle_ = kNoHandle;
    }
}

}  // namespace kestavo::platform
