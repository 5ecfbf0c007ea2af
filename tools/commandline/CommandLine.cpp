#include "tools/commandline/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <vector>

#include "kestavo/Version.h"

namespace kestavo::commandline {
namespace {

// "/?" and "-?" are how Windows programs are asked for their usage; no
// file name a user would give reads so on Linux either.
constexpr std::string_view kHelpSpellings[] = {"--help", "-h", "-?", "/?"};

bool IsHelp(std::string_view argument) {
    return std::ranges::find(kHelpSpellings, argument) != std::end(kHelpSpellings);
}

}  // namespace

bool ReadArguments(Arguments arguments, std::span<const Option> options, const Operands& operands,
                   Requests& requests, std::string& error) {
    std::size_t given = 0;
    bool emptyGiven = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (optionsEnded ||
            !(argument.size() > 1 && (argument.front() == '-' || argument == "/?"))) {
            if (given == operands.slots.size()) {
                error = operands.tooMany;
                return false;
            }
            *operands.slots[given++] = argument;
            emptyGiven = emptyGiven || argument.empty();
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (IsHelp(argument)) {
            requests.help = true;
            return true;
        }
        if (argument == "--version") {
            requests.version = true;
            return true;
        }
        const std::string_view name = argument.substr(0, argument.find('='));
        const auto option =
            std::ranges::find_if(options, [&](const Option& known) { return known.name == name; });
        const bool joined = name.size() < argument.size();
        if (option == options.end() || (joined && option->value.empty())) {
            error = "unknown option \"" + std::string(argument) + "\"";
            return false;
        }
        std::string_view text;
        if (joined) {
            text = argument.substr(name.size() + 1);
        } else if (!option->value.empty()) {
            if (i + 1 == arguments.size()) {
                error = option->missingValue;
                return false;
            }
            text = arguments[++i];
        }
        if (!option->take(text, error)) {
            return false;
        }
    }
    if (given == 0) {
        error = operands.missing;
        return false;
    }
    if (emptyGiven) {
        error = "an empty file name";
        return false;
    }
    return true;
}

void Print(std::FILE* stream, std::string_view text) {
    (void)std::fwrite(text.data(), 1, text.size(), stream);
}

void Say(const Tool& tool, std::string_view text) {
    std::string line(tool.name);
    line.append(": ").append(text).append("\n");
    Print(stderr, line);
}

int RunTool(const Tool& tool, int argc, char** argv, const Requests& requests,
            const std::function<bool(Arguments arguments, std::string& error)>& parse,
            const std::function<int()>& work) {
    try {
        const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        std::string error;
        if (!parse(arguments, error)) {
            Say(tool, error);
            Print(stderr, tool.usage());
            return kBadArguments;
        }
        if (requests.help) {
            Print(stdout, tool.usage());
            return kDone;
        }
        if (requests.version) {
            Print(stdout, std::string(tool.name) + " " + kVersion + "\n");
            return kDone;
        }
        return work();
    } catch (const std::exception& failure) {
        Say(tool, failure.what());
        return kFailed;
    }
}

std::optional<std::uint32_t> WholeNumber(std::string_view text, std::uint32_t least,
                                         std::uint32_t most) {
    std::uint32_t value = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || fault != std::errc{} || end != text.data() + text.size() || value < least ||
        value > most) {
        return std::nullopt;
    }
    return value;
}

}  // namespace kestavo::commandline
