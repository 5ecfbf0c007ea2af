#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/commandline/CommandLine.h"

namespace kestavo::watch {

// The --help text.
std::string Usage();

inline constexpr commandline::Tool kWatchTool{"kestavo-watch", Usage};

struct CommandLine : commandline::Requests {
    std::optional<std::string> postfix;  // nothing: the window's default
    std::uint16_t from = 1;              // the first number waited for
    bool finished = false;               // end once the next number is not there
    std::string basicFile;
};

// Reads the arguments after the program name. On a fault, `error` says
// which and the caller shows it with the usage text.
bool ParseCommandLine(commandline::Arguments arguments, CommandLine& line, std::string& error);

}  // namespace kestavo::watch
