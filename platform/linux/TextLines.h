#pragma once

#include <algorithm>
#include <string_view>

namespace kestavo::platform {

// The text without the blanks and tabs at either end: the settings file's
// lines and /proc's "key: value" fields are read alike.
inline std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t";
    text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
    const std::size_t last = text.find_last_not_of(kBlanks);
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

}  // namespace kestavo::platform
