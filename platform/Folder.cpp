#include "platform/Folder.h"

#include <utility>

// Ownership is the same on every OS; Open, IdentityOf and Close are the OS's.

namespace kestavo::platform {

Folder::~Folder() {
    Close();
}

Folder::Folder(Folder&& other) noexcept : native_(std::exchange(other.native_, {})) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        Close();
        native_ = std::exchange(other.native_, {});
    }
    return *this;
}

}  // namespace kestavo::platform
