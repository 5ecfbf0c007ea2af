#include "tools/header/CommandLine.h"

#include <optional>

namespace kestavo::headertool {
namespace {

const std::string kLimits =
    std::to_string(kSmallestHeader) + " to " + std::to_string(kLargestHeader);

bool ParseSize(std::string_view text, std::uint32_t& size, std::string& error) {
    const std::optional<std::uint32_t> value =
        commandline::WholeNumber(text, kSmallestHeader, kLargestHeader);
    if (!value) {
        error = "--size takes a number of bytes from " + kLimits + ", not \"" + std::string(text) +
                "\"";
        return false;
    }
    size = *value;
    return true;
}

}  // namespace

std::string Usage() {
    return "Usage: kestavo-header [--size N] [--force] RECORDING [OUTPUT]\n"
           "Writes a header template for Kestavo: the pack header, system header and\n"
           "program stream map of RECORDING's first pack, then one padding packet,\n"
           "N bytes in all (" +
           kLimits +
           "). By default N is the smallest that holds\n"
           "those headers and a padding packet, at least " +
           std::to_string(kSmallestHeader) +
           ": the system header names\n"
           "every stream that the system headers of RECORDING's first 64 KiB name,\n"
           "the stream map is kept as it is. Kestavo fits the block's clock and its\n"
           "padding to each file, whatever the size of the recording's packs.\n"
           "OUTPUT defaults to " +
           kHeaderFileName +
           " in the working directory; an existing\n"
           "OUTPUT is replaced only with --force.\n"
#ifdef _WIN32
           "--help shows this text, --version the version; see also README.txt.\n";
#else
           "--help shows this text, --version the version; see also kestavo-header(1).\n";
#endif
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
    std::string* const slots[] = {&line.recording, &line.output};
    return commandline::ReadArguments(
        arguments, options, {slots, "no RECORDING given", "too many arguments"}, line, error);
}

}  // namespace kestavo::headertool
