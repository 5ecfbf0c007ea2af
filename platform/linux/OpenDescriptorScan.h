#pragma once

namespace kestavo::platform {

enum class OtherOpeners {
    None,    // every process was looked at, and none has the file
    Seen,    // some process has it: a descriptor, a mapping or a ring's file
    Unseen,  // none seen, but something could not be looked at
};

// What a scan found, and when it could not look everywhere, what it missed
// first (a text for a diagnostic line, static storage).
struct ScanResult {
    OtherOpeners openers = OtherOpeners::Unseen;
    const char* unseen = "";
};

// Looks through /proc for anything other than `ownDescriptor` that keeps
// the file `ownDescriptor` has open in use, in this process or another:
// a descriptor of any thread's table, also one unshared from its
// process's; a memory mapping of the file (/proc/PID/maps), whose
// descriptor may long be closed; a file registered with an io_uring ring.
// The fallback where a lease cannot tell.
//
// Every descriptor is judged by the device and inode the kernel records
// for it (/proc/PID/.../fdinfo/N: mount id and inode), never by the name
// its link shows: a bind mount of the file shows another name. Only a
// ring's registered files are known by their path alone.
//
// What cannot be read counts: a process whose table, fdinfo or mappings
// the kernel will not show (another user's, one made non-dumpable), or no
// /proc at all, make the answer Unseen, not None. The scan ends at the
// first holder or the first thing hidden, whichever comes first: both mean
// "wait". A descriptor in flight in a unix socket sits in no table and is
// never seen here.
//
// The scan never enters the filesystem of another process's descriptor
// (no stat through /proc/PID/fd/N, which waits on a stopped FUSE daemon):
// the link text, fdinfo and maps are the kernel's own records.
ScanResult LookForOtherOpeners(int ownDescriptor);

}  // namespace kestavo::platform
