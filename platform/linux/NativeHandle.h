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

// Where a /proc scan last found a holder of a file: a file waited on is
// mostly held by the same descriptor from tick to tick.
struct ScanMemo {
    long pid = -1;
    long tid = -1;
    long number = -1;
};

// A folder: an O_PATH directory descriptor for openat, and, once its opens
// are followed, the balance of opens and closes of its files (owned); the
// scan's memo for the files waited on in it.
struct NativeFolder {
    int fd = -1;
    OpenCloseBalance* balance = nullptr;
    // The folder's mount, looked up once: a follow-on file must be on it.
    bool mountKnown = false;
    unsigned long long mountId = 0;  // 0: the kernel gives none, see the device
    unsigned deviceMajor = 0;
    unsigned deviceMinor = 0;
    // Kept beside the folder so that no scan state lives in a global; the
    // folder is const to the exclusive open, which only remembers a place.
    mutable ScanMemo scanMemo;

    [[nodiscard]] bool IsOpen() const { return fd >= 0; }
};

// Something an event loop can wait on: a descriptor that polls readable
// while it is ready.
struct NativeWaitable {
    int fd = -1;

    [[nodiscard]] bool IsValid() const { return fd >= 0; }
};

}  // namespace kestavo::platform
