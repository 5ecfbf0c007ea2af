#pragma once

#include <sys/stat.h>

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

}  // namespace kestavo::platform
