#pragma once

#include <chrono>

#include "platform/NativeHandle.h"

namespace kestavo::platform {

// The system's requests to end the program (Linux: SIGTERM, SIGHUP, SIGINT;
// a Windows console: Ctrl+C, Ctrl+Break, closing the console) are noted
// instead of ending the process, so the front-end ends the way its close
// box does. Signals that file work can raise and whose default action ends
// the process are ignored (Linux: the lease signal and SIGPIPE).
//
// Once at program start, before anything else that could be interrupted.
// A second call does nothing.
void PrepareProcess();

// What an event loop watches: ready while an end request is pending (Linux:
// the read end of a pipe; Windows: an event). Invalid when the watch could
// not be set up; the requests then keep their default action.
NativeWaitable EndRequestWaitable();

// True when an end was requested since the last call; empties the pending
// state, so the waitable is no longer ready.
bool TakeEndRequest();

// Waits at most `timeout` for an end request; true when one is pending
// (it stays pending for TakeEndRequest). Without a valid waitable it waits
// the whole time and returns false.
bool WaitForEndRequest(std::chrono::milliseconds timeout);

}  // namespace kestavo::platform
