#pragma once

namespace kestavo::platform {

// An open file: its descriptor, and whether a lease on it keeps other
// openers out (a write lease: every other one; a read lease: writers).
struct NativeFile {
    int fd = -1;
    bool leased = false;

    [[nodiscard]] bool IsOpen() const { return fd >= 0; }
};

class OpenCloseBalance;

// A folder: an O_PATH directory descriptor for openat, and, once its opens
// are followed, the balance of opens and closes of its files (owned).
struct NativeFolder {
    int fd = -1;
    OpenCloseBalance* balance = nullptr;

    [[nodiscard]] bool IsOpen() const { return fd >= 0; }
};

// Something an event loop can wait on: a descriptor that polls readable
// while it is ready.
struct NativeWaitable {
    int fd = -1;

    [[nodiscard]] bool IsValid() const { return fd >= 0; }
};

}  // namespace kestavo::platform
