#include "platform/ExclusiveFile.h"

#include <utility>

// Ownership is the same on every OS; opening, I/O and Close are the OS's.

namespace kestavo::platform {

ExclusiveFile::~ExclusiveFile() {
    Close();
}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)),
      leased_(std::exchange(other.leased_, false)) {}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, kNoHandle);
        leased_ = std::exchange(other.leased_, false);
    }
    return *this;
}

}  // namespace kestavo::platform
