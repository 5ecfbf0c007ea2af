#include "tools/header/CommandLine.h"

#include <charconv>

namespace kestavo::headertool {
namespace {

bool ParseSize(std::string_view text, std::uint32_t& size, std::string& error) {
    std::uint32_t value = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || fault != std::errc{} || end != text.data() + text.size() ||
        value < kSmallestHeader || value > kLargestHeader) {
        error = "--size takes a number of bytes from 64 to 2048, not \"" + std::string(text) + "\"";
        return false;
    }
    size = value;
    return true;
}

}  // namespace

bool ParseCommandLine(std::span<const std::string_view> arguments, CommandLine& line,
                      std::string& error) {
    int positional = 0;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            if (argument == "--") {
                optionsEnded = true;
            } else if (argument == "--force") {
                line.force = true;
            } else if (argument == "--help" || argument == "-h") {
                line.help = true;
                return true;
            } else if (argument == "--version") {
                line.version = true;
                return true;
            } else if (argument == "--size") {
                if (i + 1 == arguments.size()) {
                    error = "--size needs a number of bytes";
                    return false;
                }
                if (!ParseSize(arguments[++i], line.size, error)) {
                    return false;
                }
            } else if (argument.starts_with("--size=")) {
                if (!ParseSize(argument.substr(7), line.size, error)) {
                    return false;
                }
            } else {
                error = "unknown option \"" + std::string(argument) + "\"";
                return false;
            }
            continue;
        }
        if (positional == 0) {
            line.recording = argument;
        } else if (positional == 1) {
            line.output = argument;
        } else {
            error = "too many arguments";
            return false;
        }
        ++positional;
    }
    if (positional == 0) {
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
