/*
 * Builds a file's identity from device and inode together, as inode numbers repeat across
 * filesystems.
 */
#pragma once

#include <sys/stat.h>

#include "platform/FileIdentity.h"

namespace kestavo::platform {

inline FileIdentity IdentityOfStatus(const struct stat& status) {
    return {{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
            true};
}

}  // namespace kestavo::platform
