#pragma once

namespace kestavo::platform {

// The kernel tells a lease holder that someone else wants the file with a
// signal, SIGIO by default, whose default action ends the process. Leases
// here are held for milliseconds and released on their own, so the signal
// is not needed: it is ignored, once for the process, before the first
// lease. A handler that someone else installed is left alone.
void EnsureLeaseBreakSignalHandled();

}  // namespace kestavo::platform
