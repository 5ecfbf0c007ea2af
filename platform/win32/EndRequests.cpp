#include "platform/EndRequests.h"

#include <windows.h>

#include <algorithm>

namespace kestavo::platform {
namespace {

// Set by the console's handler thread, waited on and reset by the program's
// own thread. Manual reset: a request stays pending until it is taken.
HANDLE endEvent = nullptr;

// How long a closing console is kept from ending the process, so that the
// program's thread can run its shut-down and end with status 0 itself. The
// system allows a handler about 5 s before it ends the process anyway.
constexpr DWORD kShutDownGraceMs = 4000;

// Runs on a thread the system starts for each console event.
BOOL WINAPI NoteEndRequest(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            SetEvent(endEvent);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // Once this returns, the system ends the process with a status of
            // its own; the program's thread ends it before that.
            SetEvent(endEvent);
            Sleep(kShutDownGraceMs);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void PrepareProcess() {
    if (endEvent != nullptr) {
        return;
    }
    endEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (endEvent == nullptr) {
        return;  // the requests keep their default action
    }
    // A process started in a group of its own begins with Ctrl+C ignored;
    // it is one of the requests to end, so it is taken again.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(NoteEndRequest, TRUE);
}

NativeWaitable EndRequestWaitable() {
    return NativeWaitable{endEvent};
}

bool TakeEndRequest() {
    if (endEvent == nullptr || WaitForSingleObject(endEvent, 0) != WAIT_OBJECT_0) {
        return false;
    }
    ResetEvent(endEvent);
    return true;
}

bool WaitForEndRequest(std::chrono::milliseconds timeout) {
    // INFINITE is one above the longest finite wait.
    const auto milliseconds = static_cast<DWORD>(
        std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INFINITE - 1));
    if (endEvent == nullptr) {
        Sleep(milliseconds);
        return false;
    }
    return WaitForSingleObject(endEvent, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace kestavo::platform
