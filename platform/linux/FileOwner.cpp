#include "platform/FileOwner.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/linux/FileStatus.h"

namespace kestavo::platform {

bool TakeOwnerAndMode(const char* original, const char* replacement) {
    struct stat old {};
    struct stat made {};
    if (lstat(original, &old) != 0 || !S_ISREG(old.st_mode) || lstat(replacement, &made) != 0 ||
        !S_ISREG(made.st_mode)) {
        return false;
    }
    return TakeOwnerOf(old, made, AT_FDCWD, replacement, AT_SYMLINK_NOFOLLOW) &&
           fchmodat(AT_FDCWD, replacement, old.st_mode & 07777, 0) == 0;
}

}  // namespace kestavo::platform
