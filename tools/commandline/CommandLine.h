#pragma once

// The command-line core of Kestavo's tools (kestavo-header, kestavo-watch):
// one reading of the arguments by a table of options, and one frame around
// a tool's work that answers --help and --version, shows the usage on wrong
// arguments and turns an escaped exception into a message. Each tool keeps
// only its table, its texts and its work.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestavo::commandline {

using Arguments = std::span<const std::string_view>;

// The exit statuses every tool shares.
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;  // after a message on standard error
inline constexpr int kBadArguments = 2;

// One option of a tool's table. A switch (no `value`) is taken with an
// empty text; an option with a value takes it as "--name VALUE" or as
// "--name=VALUE".
struct Option {
    std::string_view name;          // "--size"
    std::string_view value;         // the value's name ("N"); empty for a switch
    std::string_view missingValue;  // said when the value is missing
    std::function<bool(std::string_view text, std::string& error)> take;
};

// What the user asked for besides the work: answered at once, nothing else
// done. A tool's command line derives from it.
struct Requests {
    bool help = false;     // --help, -h, -? or /?
    bool version = false;  // --version
};

// Where the operands (the arguments that are no option) go, in order. The
// first must be given; none may be empty.
struct Operands {
    std::span<std::string* const> slots;
    std::string_view missing;  // said when none is given
    std::string_view tooMany;  // said for one more than there are slots
};

// Reads `arguments` (those after the program name) in order: "--" ends the
// options, a help or version request ends the reading at once, a word that
// begins with '-' must be in `options`, anything else is an operand. False
// on the first fault, with `error` saying which.
bool ReadArguments(Arguments arguments, std::span<const Option> options, const Operands& operands,
                   Requests& requests, std::string& error);

// The whole of `text` as a decimal number from `least` to `most`; nothing
// for anything else (a sign, a blank, a letter, out of range).
std::optional<std::uint32_t> WholeNumber(std::string_view text, std::uint32_t least,
                                         std::uint32_t most);

// Writes `text` as it is; a stream that cannot be written has nowhere left
// to report to.
void Print(std::FILE* stream, std::string_view text);

// What frames a tool: its name (every line it says on standard error
// begins with it) and its usage text.
struct Tool {
    std::string_view name;
    std::string (*usage)();
};

// "name: text" and a line end on standard error.
void Say(const Tool& tool, std::string_view text);

// A tool's whole run: reads the arguments with `parse`; on a fault says it
// with the usage and returns kBadArguments; answers --help and --version;
// otherwise returns what `work` returns. An exception that escapes (out of
// memory, a path the system cannot convert) is said and gives kFailed.
int RunTool(const Tool& tool, int argc, char** argv, const Requests& requests,
            const std::function<bool(Arguments arguments, std::string& error)>& parse,
            const std::function<int()>& work);

}  // namespace kestavo::commandline
