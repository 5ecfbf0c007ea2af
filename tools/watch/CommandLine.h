#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kestavo::watch {

inline constexpr std::string_view kUsage =
    "Usage: kestavo-watch [--postfix TEXT] BASICFILE\n"
    "Repairs the follow-on files of the recording series that begins with\n"
    "BASICFILE (Film.mpg: Film#1.mpg, Film#2.mpg, ...) as Kestavo's window\n"
    "does once Start is pressed: each file, once no other program has it open,\n"
    "gets the header block of header.mpeg in the working directory written\n"
    "over its first bytes, and a status line on standard output.\n"
    "  --postfix TEXT  what goes before the number (at most 7 bytes, may be\n"
    "                  empty; default \"#\")\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "Ends with status 0 on SIGTERM, SIGINT or SIGHUP (Windows: Ctrl+C, console\n"
    "close), 1 after a message on standard error, 2 on wrong arguments.\n";

struct CommandLine {
    std::string postfix = "#";
    bool help = false;
    bool version = false;
    std::string basicFile;
};

// Reads the arguments after the program name. On a fault, `error` says
// which and the caller shows it with the usage text.
bool ParseCommandLine(std::span<const std::string_view> arguments, CommandLine& line,
                      std::string& error);

}  // namespace kestavo::watch
