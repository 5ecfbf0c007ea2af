#pragma once

namespace kestavo::platform {

// Signals that file work can raise and whose default action ends the
// process, ignored once for the process (a handler someone else installed
// is left alone):
// - the lease-break signal, SIGIO by default: the kernel sends it to a lease
//   holder when someone else wants the file. A write lease here is held for
//   milliseconds and released on its own; the template's read lease is
//   kept for the run, and a writer is made to wait, not answered. So the
//   signal is not needed.
// - SIGPIPE: a write to a pipe without a reader must fail with EPIPE, not
//   end the program.
void IgnoreFileSignals();

}  // namespace kestavo::platform
