/*
 * Creates the file with O_EXCL, so the existence check and the creation are one atomic step.
 */
#include "platform/linux/CreateFileIfMissing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/SyncFolder.h"

namespace kestavo::platform {

bool CreateFileIfMissing(const std::string& folder, const std::string& fileName) {
    const std::string path = folder + '/' + fileName;
    const int descriptor =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        // EEXIST also comes back for a dangling symbolic link, which thus counts as present.
        return errno == EEXIST;
    }
    fsync(descriptor);
    close(descriptor);
    SyncFolder(folder);
    return true;
}

}  // namespace kestavo::platform
