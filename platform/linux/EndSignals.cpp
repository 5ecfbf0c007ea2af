/*
 * Turns end signals into bytes in a pipe, so that an event loop can react outside the signal
 * handler.
 */
#include "platform/linux/EndSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace kestavo::platform {
namespace {

int writeEnd = -1;

void NoteSignal(int /*signal*/) {
    // write may change errno under the code that the signal interrupted.
    const int saved = errno;
    const char byte = 1;
    // A full pipe has noted enough.
    [[maybe_unused]] const ssize_t written = write(writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

int WatchEndSignals() {
    static int readEnd = -1;
    if (readEnd >= 0) {
        return readEnd;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    // Set before the handlers are installed, since NoteSignal may run at once.
    writeEnd = ends[1];
    struct sigaction note {};
    note.sa_handler = NoteSignal;
    sigemptyset(&note.sa_mask);
    note.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        sigaction(signal, &note, nullptr);
    }
    readEnd = ends[0];
    return readEnd;
}

void TakeEndSignals(int readEnd) {
    std::array<char, 64> bytes{};
    // The pipe is non-blocking: once it is empty, read fails and the loop ends.
    while (read(readEnd, bytes.data(), bytes.size()) > 0) {
    }
}

}  // namespace kestavo::platform
