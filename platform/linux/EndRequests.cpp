#include "platform/EndRequests.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>

#include "platform/linux/FileSignals.h"

namespace kestavo::platform {
namespace {

// The pipe's ends; the handler writes a byte into it for each request.
int readEnd = -1;
int writeEnd = -1;

void NoteRequest(int /*signal*/) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe has noted enough.
    [[maybe_unused]] const ssize_t written = write(writeEnd, &byte, 1);
    errno = saved;
}

// SIGTERM (logout, kill), SIGHUP (the terminal went away) and SIGINT
// (Ctrl+C) only write into the pipe. Without a pipe they keep their
// default action.
void WatchEndSignals() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    writeEnd = ends[1];
    readEnd = ends[0];
    struct sigaction note {};
    note.sa_handler = NoteRequest;
    sigemptyset(&note.sa_mask);
    note.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        sigaction(signal, &note, nullptr);
    }
}

}  // namespace

void PrepareProcess() {
    static const bool prepared = [] {
        WatchEndSignals();
        IgnoreFileSignals();
        return true;
    }();
    (void)prepared;
}

NativeWaitable EndRequestWaitable() {
    return NativeWaitable{readEnd};
}

bool TakeEndRequest() {
    if (readEnd < 0) {
        return false;
    }
    bool requested = false;
    std::array<char, 64> bytes{};
    while (read(readEnd, bytes.data(), bytes.size()) > 0) {
        requested = true;
    }
    return requested;
}

bool WaitForEndRequest(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + timeout;
    // Without a pipe the descriptor is negative: poll skips it and only the
    // time passes.
    pollfd watched{readEnd, POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        const int waitMs = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
        const int ready = poll(&watched, 1, waitMs);
        if (ready > 0) {
            return true;
        }
        // Another signal ends the wait early: wait on for what is left.
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

}  // namespace kestavo::platform
