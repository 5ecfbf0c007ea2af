#pragma once

#include <array>
#include <cstdint>

namespace kestavo::platform {

// Which file a name or a handle leads to, whatever it is called: the device
// and inode on Linux, the volume serial number and file index on Windows.
// Opaque to its users; the empty identity matches no file.
struct FileIdentity {
    std::array<std::uint64_t, 2> words{};
    bool known = false;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

}  // namespace kestavo::platform
