#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tools/header/HeaderBlock.h"

namespace kestavo::headertool {

inline constexpr std::string_view kUsage =
    "Usage: kestavo-header [--size N] [--force] RECORDING [OUTPUT]\n"
    "Writes a header template for Kestavo: the pack header, system header and\n"
    "program stream map of RECORDING's first pack, then one padding packet,\n"
    "N bytes in all (64 to 2048). By default N is the smallest that holds\n"
    "those headers and a padding packet, at least 64: the system header names\n"
    "every stream that the system headers of RECORDING's first 64 KiB name,\n"
    "the stream map is kept as it is. Kestavo fits the block's clock and its\n"
    "padding to each file, whatever the size of the recording's packs.\n"
    "OUTPUT defaults to header.mpeg in the working directory; an existing\n"
    "OUTPUT is replaced only with --force.\n"
    "--help shows this text, --version the version; see also kestavo-header(1).\n";

struct CommandLine {
    std::uint32_t size = kSmallestThatFits;
    bool force = false;
    bool help = false;     // --help: the usage text, nothing else done
    bool version = false;  // --version: the version, nothing else done
    std::string recording;
    std::string output = kHeaderFileName;
};

// Reads the arguments after the program name. On a fault, `error` says
// which and the caller shows it with the usage text.
bool ParseCommandLine(std::span<const std::string_view> arguments, CommandLine& line,
                      std::string& error);

}  // namespace kestavo::headertool
