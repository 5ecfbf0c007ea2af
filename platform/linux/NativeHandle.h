#pragma once

namespace kestavo::platform {

// An open file: its descriptor, and whether a write lease on it keeps other
// openers out.
struct NativeFile {
    int fd = -1;
    bool leased = false;

    [[nodiscard]] bool IsOpen() const { return fd >= 0; }
};

// A folder: an O_PATH directory descriptor for openat.
struct NativeFolder {
    int fd = -1;

    [[nodiscard]] bool IsOpen() const { return fd >= 0; }
};

// Something an event loop can wait on: a descriptor that polls readable
// while it is ready.
struct NativeWaitable {
    int fd = -1;

    [[nodiscard]] bool IsValid() const { return fd >= 0; }
};

}  // namespace kestavo::platform
