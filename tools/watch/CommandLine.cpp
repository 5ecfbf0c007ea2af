/*
 * Turns the arguments into a CommandLine in one pass from left to right, stopping at the first
 * fault or at a request for help or the version. Both spellings of the postfix option go through
 * TakePostfix, so one length limit covers them. What was read before a fault stays in the caller's
 * struct, so its fields count only after a true return.
 */
#include "tools/watch/CommandLine.h"

#include "engine/SeriesName.h"

namespace kestavo::watch {
namespace {

// The window's field holds no more than the engine takes; a longer postfix
// on the command line would be cut silently and name files that never come.
bool TakePostfix(std::string_view text, CommandLine& line, std::string& error) {
    if (text.size() > kMaxPostfixLength) {
        error = "--postfix takes at most " + std::to_string(kMaxPostfixLength) + " bytes, not \"" +
                std::string(text) + "\"";
        return false;
    }
    line.postfix = text;
    return true;
}

}  // namespace

bool ParseCommandLine(std::span<const std::string_view> arguments, CommandLine& line,
                      std::string& error) {
    int positional = 0;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // A lone "-" is too short to be an option and, like an empty argument, counts as a file
        // name.
        if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            if (argument == "--") {
                optionsEnded = true;
            } else if (argument == "--help" || argument == "-h") {
                line.help = true;
                // Leaves before the checks below the loop, so no BASICFILE is needed and later
                // arguments go unread.
                return true;
            } else if (argument == "--version") {
                line.version = true;
                return true;
            } else if (argument == "--postfix") {
                if (i + 1 == arguments.size()) {
                    error = "--postfix needs a text (\"\" for none)";
                    return false;
                }
                // The next argument is taken whatever it looks like: "--postfix --help" makes
                // "--help" the postfix.
                if (!TakePostfix(arguments[++i], line, error)) {
                    return false;
                }
            } else if (argument.starts_with("--postfix=")) {
                if (!TakePostfix(argument.substr(10), line, error)) {
                    return false;
                }
            } else {
                error = "unknown option \"" + std::string(argument) + "\"";
                return false;
            }
            continue;
        }
        if (positional > 0) {
            error = "one BASICFILE only";
            return false;
        }
        line.basicFile = argument;
        ++positional;
    }
    if (positional == 0) {
        error = "no BASICFILE given";
        return false;
    }
    if (line.basicFile.empty()) {
        error = "an empty file name";
        return false;
    }
    return true;
}

}  // namespace kestavo::watch
