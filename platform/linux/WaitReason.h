#pragma once

#include <sys/stat.h>

namespace kestavo::platform {

// What kept the exclusive open from telling whether another process has a
// file open: why no lease, why no open/close balance, what /proc hid.
struct Unseen {
    const char* lease = "";
    const char* balance = "";
    const char* scan = "";
};

// Says on stderr, once per file (device and inode) for the life of the
// process, why it is waited on although no other opener was seen, and what
// would let Kestavo tell. A file waited on for hours gives one line, not one
// per tick. Fixed storage: nothing is allocated.
void SayWhyWaiting(const struct stat& file, const char* name, const Unseen& unseen);

}  // namespace kestavo::platform
