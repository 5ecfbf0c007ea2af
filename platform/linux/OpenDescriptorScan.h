#pragma once

#include "platform/HoldAnswer.h"
#include "platform/linux/NativeHandle.h"

namespace kestavo::platform {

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
// Free only when every process of the machine was looked at and none has
// the file; Held when one has it (a descriptor, a mapping, a ring's file).
// What cannot be read makes it MaybeHeld, with the cause: a process whose
// table, fdinfo or mappings the kernel will not show (another user's, one
// made non-dumpable), no /proc at all, or a /proc that lists only some of
// the machine's processes (this process in a PID namespace other than the
// first, or /proc mounted with hidepid). The scan ends at the first holder
// or the first thing hidden, whichever comes first: both mean "wait". A
// descriptor in flight in a unix socket sits in no table and is never seen
// here.
//
// `memo` keeps where a holder was found last, so that the next scan of a
// file still held looks there first.
//
// The scan never enters the filesystem of another process's descriptor
// (no stat through /proc/PID/fd/N, which waits on a stopped FUSE daemon):
// the link text, fdinfo and maps are the kernel's own records.
HoldAnswer LookForOtherOpeners(int ownDescriptor, ScanMemo& memo);

// The same scan of the processes /proc lists, without asking whether they
// are all of the machine's: Free when none of them has the file. For tests
// of what the scan sees, which run in PID namespaces of their own.
HoldAnswer LookAtListedProcesses(int ownDescriptor, ScanMemo& memo);

}  // namespace kestavo::platform
