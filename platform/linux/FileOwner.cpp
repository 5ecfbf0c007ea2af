#include "platform/FileOwner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestavo::platform {

bool TakeOwnerAndMode(const char* original, const char* replacement) {
    struct stat old {};
    struct stat made {};
    if (lstat(original, &old) != 0 || !S_ISREG(old.st_mode) || lstat(replacement, &made) != 0 ||
        !S_ISREG(made.st_mode)) {
        return false;
    }
    // The owner first: a change of owner clears the set-id bits.
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        lchown(replacement, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    return fchmodat(AT_FDCWD, replacement, old.st_mode & 07777, 0) == 0;
}

}  // namespace kestavo::platform
