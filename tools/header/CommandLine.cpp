#include "tools/header/CommandLine.h"

#include <charconv>

namespace kestavo::headertool {
namespace {

const std::string kLimits =
    std::to_string(kSmallestHeader) + " to " + std::to_string(kLargestHeader);

bool ParseSize(std::string_view text, std::uint32_t& size, std::string& error) {
    std::uint32_t value = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || fault != std::errc{} || end != text.data() + text.size() ||
        value < kSmallestHeader || value > kLargestHeader) {
        error = "--size takes a number of bytes from " + kLimits + ", not \"" + std::string(text) +
                "\"";
        return false;
    }
    size = value;
    return true;
}

}  // namespace

std::string Usage() {
    return "Usage: kestavo-header [--size N] [--force] RECORDING [OUTPUT]\n"
           "Writes a header template for Kestavo: the pack header, system header and\n"
           "program stream map of RECORDING's first pack, then one padding packet,\n"
           "N bytes in all (" +
           kLimits +
           "; by default the smallest that holds them and\n"
           "a padding packet, at least " +
           std::to_string(kSmallestHeader) +
           ").\n"
           "OUTPUT defaults to " +
           kHeaderFileName +
           " in the working directory; an existing\n"
           "OUTPUT is replaced only with --force.\n"
           "--help shows this text, --version the version; see also kestavo-header(1).\n";
}

bool ParseCommandLine(commandline::Arguments arguments, CommandLine& line, std::string& error) {
    const commandline::Option options[] = {
        {"--force", "", "",
         [&](std::string_view, std::string&) {
             line.force = true;
             return true;
         }},
        {"--size", "N", "--size needs a number of bytes",
         [&](std::string_view text, std::string& fault) {
             return ParseSize(text, line.size, fault);
         }},
    };
    int operands = 0;
    const auto operand = [&](std::string_view name, std::string& fault) {
        if (operands == 2) {
            fault = "too many arguments";
            return false;
        }
        (operands++ == 0 ? line.recording : line.output) = name;
        return true;
    };
    if (!commandline::ReadArguments(arguments, options, operand, line, error)) {
        return false;
    }
    if (line.help || line.version) {
        return true;
    }
    if (operands == 0) {
        error = "no RECORDING given";
        return false;
    }
    if (line.recording.empty() || line.output.empty()) {
        error = "an empty file name";
        return false;
    }
    return true;
}

}  // namespace kestavo::headertool
