/*
 * Turns the arguments of kestavo-watch into a CommandLine and composes its help text.
 * ParseCommandLine describes the options in a table and leaves the walk over the arguments to the
 * shared commandline::ReadArguments. The table's actions write straight into the caller's
 * CommandLine, and on a bad value they set a message and return false. Help text and checks use
 * the same constants, so the limits shown are the limits applied.
 */
#include "tools/watch/CommandLine.h"

#include <limits>
#include <optional>

#include "engine/SeriesName.h"
#include "engine/WindowController.h"

namespace kestavo::watch {
namespace {

// The largest value of the 16-bit `from`, 65535.
constexpr auto kLastNumber = std::numeric_limits<std::uint16_t>::max();

// The window's field holds no more than the engine takes; a longer postfix
// on the command line would be cut silently and name files that never come.
bool TakePostfix(std::string_view text, CommandLine& line, std::string& error) {
    // Counts bytes, not characters: a letter outside ASCII takes two or more in UTF-8. A text of
    // exactly the limit passes.
    if (text.size() > kMaxPostfixLength) {
        error = "--postfix takes at most " + std::to_string(kMaxPostfixLength) + " bytes, not \"" +
                std::string(text) + "\"";
        return false;
    }
    // An empty text is stored as well and differs from no --postfix at all, which leaves the
    // optional unset and means the window's default.
    line.postfix = text;
    return true;
}

// Numbers start at 1; 0 comes only after 65535, as the counter wraps.
bool TakeFrom(std::string_view text, CommandLine& line, std::string& error) {
    const std::optional<std::uint32_t> value = commandline::WholeNumber(text, 1, kLastNumber);
    if (!value) {
        error = "--from takes a number from 1 to " + std::to_string(kLastNumber) + ", not \"" +
                std::string(text) + "\"";
        return false;
    }
    // The cast relies on the bounds given to WholeNumber: nothing from 1 to 65535 is cut by 16
    // bits.
    line.from = static_cast<std::uint16_t>(*value);
    return true;
}

}  // namespace

std::string Usage() {
    return std::string(
               "Usage: kestavo-watch [--postfix TEXT] [--from N] [--finished] BASICFILE\n"
               "Repairs the follow-on files of the recording series that begins with\n"
               "BASICFILE (Film.mpg: Film#1.mpg, Film#2.mpg, ...) as Kestavo's window\n"
               "does once Start is pressed: each file, once no other program has it open,\n"
               "gets the header block of ") +
           kHeaderFileName +
           " in the working directory written\n"
           "over its first bytes, and a status line on standard output.\n"
           "  --postfix TEXT  what goes before the number (at most " +
           std::to_string(kMaxPostfixLength) +
           " bytes, may be\n"
           "                  empty; default \"" +
           std::string(WindowController::kDefaultPostfix) +
           "\")\n"
           "  --from N        start at number N (1 to " +
           std::to_string(kLastNumber) +
           "; default 1)\n"
           "  --finished      the series is complete: end with status 0 once the next\n"
           "                  number does not exist (a file still open is waited for)\n"
           "  --help, -?, /?  this text\n"
           "  --version       the version\n"
           "Ends with status 0 on SIGTERM, SIGINT or SIGHUP (Windows: Ctrl+C, console\n"
           "close) or, with --finished, after the last file; 1 after a message on\n"
           "standard error; 2 on wrong arguments.\n";
}

bool ParseCommandLine(commandline::Arguments arguments, CommandLine& line, std::string& error) {
    // Each entry holds the option's name, the placeholder for its value, the message for a missing
    // value and the action. The actions capture `line` by reference, so the table must not outlive
    // this call.
    const commandline::Option options[] = {
        {"--postfix", "TEXT", "--postfix needs a text (\"\" for none)",
         [&](std::string_view text, std::string& fault) { return TakePostfix(text, line, fault); }},
        {"--from", "N", "--from needs a number",
         [&](std::string_view text, std::string& fault) { return TakeFrom(text, line, fault); }},
        {"--finished", "", "",
         [&](std::string_view, std::string&) {
             // A plain switch: its placeholder and message are empty, the text passed in is
             // ignored, and it cannot fail.
             line.finished = true;
             return true;
         }},
    };
    // One slot for the one positional argument, pointing into `line` so that it is filled in
    // place. The two messages beside it are for no BASICFILE and for more than one.
    std::string* const slots[] = {&line.basicFile};
    return commandline::ReadArguments(
        arguments, options, {slots, "no BASICFILE given", "one BASICFILE only"}, line, error);
}

}  // namespace kestavo::watch
