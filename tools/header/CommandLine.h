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
    "N bytes in all (64 to 2048; by default the smallest that holds them and\n"
    "a padding packet, at least 64).\n"
    "OUTPUT defaults to header.mpeg in the working directory; an existing\n"
    "OUTPUT is replaced only with --force.\n"
#ifdef _WIN32
    "--help shows this text, --version the version; see also README.txt.\n";
#else
    "--help shows this text, --version the version; see also kestavo-header(1).\n";
#endif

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
