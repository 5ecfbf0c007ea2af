#pragma once

#include <chrono>

#include "platform/NativeHandle.h"

namespace kestavo::platform {

// Once at program start: signals that file work can raise are ignored
// (Linux: the lease signal, SIGPIPE) and the system's requests to end
// (Linux: SIGTERM, SIGHUP, SIGINT; a Windows console: Ctrl+C, Ctrl+Break,
// console close) are noted instead of ending the process.
void PrepareProcess();

// What an event loop watches: ready while an end request is pending.
// Invalid when the watch could not be set up.
NativeWaitable EndRequestWaitable();

// True when an end was requested since the last call; empties the pending
// state.
bool TakeEndRequest();

// Waits at most `timeout` for an end request; true when one came.
bool WaitForEndRequest(std::chrono::milliseconds timeout);

}  // namespace kestavo::platform
