#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/commandline/CommandLine.h"
#include "tools/header/HeaderBlock.h"

namespace kestavo::headertool {

// The --help text, with the size limits the block has.
std::string Usage();

struct CommandLine : commandline::Requests {
    std::uint32_t size = kSmallestThatFits;
    bool force = false;
    std::string recording;
    std::string output = kHeaderFileName;
};

// Reads the arguments after the program name. On a fault, `error` says
// which and the caller shows it with the usage text.
bool ParseCommandLine(commandline::Arguments arguments, CommandLine& line, std::string& error);

}  // namespace kestavo::headertool
