#include "platform/ExclusiveFile.h"

#include <utility>

// Ownership is the same on every OS; opening, I/O and Close are the OS's.

namespace kestavo::platform {

ExclusiveFile::~ExclusiveFile() {
    Close();
}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : native_(std::exchange(other.native_, {})), failure_(other.failure_), causes_(other.causes_) {}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
    if (this != &other) {
        Close();
        native_ = std::exchange(other.native_, {});
        failure_ = other.failure_;
        causes_ = other.causes_;
    }
    return *this;
}

ExclusiveFile ExclusiveFile::FromAttempt(NativeFile file, OpenFailure failure) {
    return file.IsOpen() ? ExclusiveFile(file) : ExclusiveFile(failure);
}

}  // namespace kestavo::platform
