/*
 * Builds a file identity from the volume serial number and the file index, whose two 32-bit halves
 * are joined.
 */
#pragma once

#include <cstdint>

#include <windows.h>

#include "platform/FileIdentity.h"

namespace kestavo::platform {

inline FileIdentity IdentityOfInformation(const BY_HANDLE_FILE_INFORMATION& info) {
    return {{info.dwVolumeSerialNumber,
             (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow},
            true};
}

}  // namespace kestavo::platform
