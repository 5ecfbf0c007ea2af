#include "platform/linux/settingsfile/SettingsText.h"

#include <array>
#include <charconv>
#include <optional>

#include "platform/linux/TextLines.h"

namespace kestavo::platform {
namespace {

constexpr std::string_view kDwordType = "dword";

struct ValueLine {
    std::string_view name;
    std::string_view type;
    std::string_view data;
};

std::optional<ValueLine> ParseValueLine(std::string_view line) {
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    line = Trimmed(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') {
        return std::nullopt;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    ValueLine value{Trimmed(line.substr(0, equals)), {}, Trimmed(line.substr(equals + 1))};
    if (value.name.empty()) {
        return std::nullopt;
    }
    if (const std::size_t colon = value.data.find(':'); colon != std::string_view::npos) {
        value.type = Trimmed(value.data.substr(0, colon));
        value.data = Trimmed(value.data.substr(colon + 1));
    }
    return value;
}

std::optional<std::int32_t> ParseDword(std::string_view data) {
    std::int32_t number = 0;
    const char* end = data.data() + data.size();
    const auto [stop, error] = std::from_chars(data.data(), end, number);
    if (data.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return number;
}

// Calls `visit(line, lineWithItsEnd)` for every line of `text`.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::size_t length = newline == std::string_view::npos ? text.size() : newline + 1;
        const std::string_view whole = text.substr(0, length);
        visit(whole.substr(0, newline == std::string_view::npos ? length : newline), whole);
        text.remove_prefix(length);
    }
}

std::string DwordLine(std::string_view name, std::int32_t value) {
    std::array<char, 16> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    std::string line(name);
    line.append("=").append(kDwordType).append(":");
    line.append(digits.data(), result.ptr).append("\n");
    return line;
}

}  // namespace

std::optional<std::int32_t> FindDwordValue(std::string_view text, std::string_view name) {
    bool found = false;
    std::optional<std::int32_t> number;
    ForEachLine(text, [&](std::string_view line, std::string_view) {
        if (found) {
            return;
        }
        if (const std::optional<ValueLine> value = ParseValueLine(line);
            value && value->name == name) {
            found = true;
            if (value->type == kDwordType) {
                number = ParseDword(value->data);
            }
        }
    });
    return number;
}

bool IsStorableValueName(std::string_view name) {
    return !name.empty() && Trimmed(name) == name && name.front() != '#' && name.front() != ';' &&
           name.find_first_of("=\r\n") == std::string_view::npos;
}

std::string WithDwordValue(std::string_view text, std::string_view name, std::int32_t value) {
    const std::string replacement = DwordLine(name, value);
    std::string result;
    result.reserve(text.size() + replacement.size() + 1);
    bool replaced = false;
    ForEachLine(text, [&](std::string_view line, std::string_view whole) {
        const std::optional<ValueLine> parsed = ParseValueLine(line);
        if (!parsed || parsed->name != name) {
            result.append(whole);
        } else if (!replaced) {
            result.append(replacement);
            replaced = true;
        }
    });
    if (!replaced) {
        if (!result.empty() && result.back() != '\n') {
            result.push_back('\n');
        }
        result.append(replacement);
    }
    return result;
}

}  // namespace kestavo::platform
