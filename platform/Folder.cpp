#include "platform/Folder.h"

#include <utility>

// Ownership is the same on every OS; Open and Close are the OS's.

namespace kestavo::platform {

Folder::~Folder() {
    Close();
}

Folder::Folder(Folder&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

}  // namespace kestavo::platform
