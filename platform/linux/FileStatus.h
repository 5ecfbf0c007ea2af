#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileIdentity.h"

namespace kestavo::platform {

inline FileIdentity IdentityOfStatus(const struct stat& status) {
    return {{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
            true};
}

// A file without any write permission bit is meant to stay as it is, even
// for root, whom the bits do not keep out.
inline bool HasWritePermissionBit(const struct stat& status) {
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Gives the file `made` the owner and group of `old` where they differ; the
// file is named as fchownat names it (`at`, `path`, `flags`: a descriptor,
// "" and AT_EMPTY_PATH for an open file). Called before the mode is set,
// since a change of owner clears the set-id bits.
inline bool TakeOwnerOf(const struct stat& old, const struct stat& made, int at, const char* path,
                        int flags) {
    return (made.st_uid == old.st_uid && made.st_gid == old.st_gid) ||
           fchownat(at, path, old.st_uid, old.st_gid, flags) == 0;
}

}  // namespace kestavo::platform
