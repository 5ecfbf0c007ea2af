#include "platform/EndRequests.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>

#include "platform/linux/LeaseSignal.h"

namespace kestavo::platform {
namespace {

// A self-pipe: the handler writes a byte, the loop watches the read end.
int readEnd = -1;
int writeEnd = -1;

void NoteSignal(int /*signal*/) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe has noted enough.
    [[maybe_unused]] const ssize_t written = write(writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

void PrepareProcess() {
    IgnoreFileSignals();
    if (readEnd >= 0) {
        return;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // the signals keep their default action
    }
    writeEnd = ends[1];
    readEnd = ends[0];
    struct sigaction note {};
    note.sa_handler = NoteSignal;
    sigemptyset(&note.sa_mask);
    note.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        sigaction(signal, &note, nullptr);
    }
}

NativeWaitable EndRequestWaitable() {
    return NativeWaitable{readEnd};
}

bool TakeEndRequest() {
    if (readEnd < 0) {
        return false;
    }
    bool taken = false;
    std::array<char, 64> bytes{};
    while (read(readEnd, bytes.data(), bytes.size()) > 0) {
        taken = true;
    }
    return taken;
}

bool WaitForEndRequest(std::chrono::milliseconds timeout) {
    const auto milliseconds =
        static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, 1 << 30));
    pollfd watched{readEnd, POLLIN, 0};
    // A signal cuts the wait short; whether it was one to end shows in
    // the pipe. A negative descriptor is skipped: the wait is a sleep.
    return poll(&watched, 1, milliseconds) > 0 && (watched.revents & POLLIN) != 0;
}

}  // namespace kestavo::platform
