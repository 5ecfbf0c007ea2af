/*
 * Opens the folder itself read-only and calls fsync on that descriptor; O_DIRECTORY makes anything
 * but a folder fail.
 */
#include "platform/linux/SyncFolder.h"

#include <fcntl.h>
#include <unistd.h>

namespace kestavo::platform {

bool SyncFolder(const std::string& folder) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool synced = fsync(descriptor) == 0;
    close(descriptor);
    return synced;
}

}  // namespace kestavo::platform
