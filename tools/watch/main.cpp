// kestavo-watch: Kestavo's repair without a window, for a recording server
// or a capture box with no display. It drives the window's own controller;
// what the window shows in its status list goes to standard output, its
// message boxes to standard error.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ConsoleText.h"
#include "platform/EndRequests.h"
#include "tools/watch/CommandLine.h"
#include "tools/watch/ConsoleDisplay.h"
#include "tools/watch/Watch.h"

#ifndef KESTAVO_VERSION
#define KESTAVO_VERSION "1.0.0"
#endif

using namespace kestavo::watch;

namespace {

void Print(std::FILE* stream, std::string_view text) {
    (void)std::fwrite(text.data(), 1, text.size(), stream);  // nowhere left to report a failure
}

int Run(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(arguments, line, error)) {
        Print(stderr, "kestavo-watch: " + error + "\n");
        Print(stderr, kUsage);
        return kBadArguments;
    }
    if (line.help) {
        Print(stdout, kUsage);
        return 0;
    }
    if (line.version) {
        Print(stdout, "kestavo-watch " KESTAVO_VERSION "\n");
        return 0;
    }
    ConsoleDisplay display(stdout, stderr);
    return RunWatch(line, display);
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: a request to end that comes while the template loads is
    // noted and ends the run at the loop, never killing it half-way.
    kestavo::platform::PrepareProcess();
    // The status lines hold the files' names as they are written.
    const kestavo::platform::ConsoleText consoleText;
    // Out of memory, or a path the system cannot convert: said, never a crash.
    try {
        return Run(argc, argv);
    } catch (const std::exception& failure) {
        (void)std::fprintf(stderr, "kestavo-watch: %s\n", failure.what());
        return kStopped;
    }
}
