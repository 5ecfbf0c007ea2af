#pragma once

#include <sys/types.h>

namespace kestavo::platform {

// True when some open descriptor other than `ownDescriptor` of this process
// refers to the file (device, inode), as far as /proc shows: descriptors of
// processes whose /proc/PID/fd cannot be read (other users', without
// privilege) are not seen. The fallback where a lease cannot tell.
bool AnotherDescriptorIsOpen(dev_t device, ino_t inode, int ownDescriptor);

}  // namespace kestavo::platform
