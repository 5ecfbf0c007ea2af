/*
 * Calls mkdir on each longer prefix of the path and takes EEXIST as success, so folders made
 * meanwhile by another process do no harm.
 */
#include "platform/linux/CreateFolderPath.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/linux/SyncFolder.h"

namespace kestavo::platform {
namespace {

std::string ParentOf(const std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    return slash == 0 ? std::string("/") : folder.substr(0, slash);
}

bool IsFolder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

bool CreateFolderPath(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    if (IsFolder(path)) {
        return true;
    }
    // The search starts past the root slash: /a/b yields /a, then, at npos, the whole /a/b.
    std::size_t end = 0;
    while (end != std::string::npos) {
        end = path.find('/', end + 1);
        const std::string folder = path.substr(0, end);
        if (mkdir(folder.c_str(), 0700) == 0) {
            // The new entry lives in the folder above; make it as lasting as the file.
            SyncFolder(ParentOf(folder));
        } else if (errno != EEXIST) {
            return false;
        }
    }
    // EEXIST also comes for a plain file, so the result is checked.
    return IsFolder(path);
}

}  // namespace kestavo::platform
