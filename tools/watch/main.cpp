// kestavo-watch: Kestavo's repair without a window, for a recording server
// or a capture box with no display. It drives the window's own controller;
// what the window shows in its status list goes to standard output, its
// message boxes to standard error.
#include <cstdio>
#include <string>

#include "platform/ConsoleText.h"
#include "platform/EndRequests.h"
#include "tools/watch/CommandLine.h"
#include "tools/watch/ConsoleDisplay.h"
#include "tools/watch/Watch.h"

using namespace kestavo::watch;

int main(int argc, char** argv) {
    // First of all: a request to end that comes while the template loads is
    // noted and ends the run at the loop, never killing it half-way.
    kestavo::platform::PrepareProcess();
    // The status lines hold the files' names as they are written.
    const kestavo::platform::ConsoleText consoleText;
    CommandLine line;
    return kestavo::commandline::RunTool(
        kWatchTool, argc, argv, line,
        [&](kestavo::commandline::Arguments arguments, std::string& error) {
            return ParseCommandLine(arguments, line, error);
        },
        [&] {
            ConsoleDisplay display(stdout, stderr);
            return RunWatch(line, display);
        });
}
