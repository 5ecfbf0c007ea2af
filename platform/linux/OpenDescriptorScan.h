#pragma once

namespace kestavo::platform {

// True when some open descriptor other than `ownDescriptor` refers to the
// file that `ownDescriptor` has open, in this process or another, as far as
// /proc shows: descriptors of processes whose /proc entries cannot be read
// (other users', without privilege) are not seen. Every thread's table is
// looked at, also one unshared from its process's. The fallback where a lease
// cannot tell.
//
// The scan never enters the filesystem of another process's descriptor
// (no stat through /proc/PID/fd/N, which waits on a stopped FUSE daemon):
// the link text and /proc/PID/.../fdinfo/N are the kernel's own records.
bool AnotherDescriptorIsOpen(int ownDescriptor);

}  // namespace kestavo::platform
