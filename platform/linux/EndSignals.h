#pragma once

namespace kestavo::platform {

// SIGTERM (logout, kill), SIGHUP (the terminal went away) and SIGINT
// (Ctrl+C) end the program the way its window's close box does, so the
// handler only notes them: it writes a byte into a pipe whose read end the
// event loop watches. Returns that read end, or -1 when the watch cannot be
// set up (the signals then keep their default action).
int WatchEndSignals();

// Empties the pipe after the event loop has seen it readable.
void TakeEndSignals(int readEnd);

}  // namespace kestavo::platform
