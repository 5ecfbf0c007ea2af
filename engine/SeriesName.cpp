#include "engine/SeriesName.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace kestavo {

SeriesPattern MakeSeriesPattern(std::string_view title, std::uint16_t nameOffset,
                                std::uint16_t extensionOffset, std::string_view postfix) {
    SeriesPattern pattern;
    pattern.title.Assign(title);
    pattern.postfix.Assign(postfix.substr(0, std::min(postfix.size(), kMaxPostfixLength)));

    // The chooser's offsets point just past the last dot. They say nothing
    // useful for a name without a dot (the end of the path) or one ending in
    // a dot (0), so then the title itself decides.
    const std::string_view kept = pattern.title.View();
    const auto fromOffsets = static_cast<std::uint16_t>(extensionOffset - nameOffset - 1);
    if (fromOffsets < kept.size() && kept[fromOffsets] == '.') {
        pattern.splitPosition = fromOffsets;
    } else {
        const auto lastDot = kept.rfind('.');
        pattern.splitPosition =
            static_cast<std::uint16_t>(lastDot == std::string_view::npos ? kept.size() : lastDot);
    }
    return pattern;
}

bool SeriesNamesFit(std::string_view title, std::string_view postfix) {
    return title.size() + postfix.size() + kMaxCounterDigits <= FileNameText::kMaxLength;
}

FileNameText SeriesName(const SeriesPattern& pattern, std::uint16_t counter) {
    const std::string_view title = pattern.title.View();
    const std::size_t split = std::min<std::size_t>(pattern.splitPosition, title.size());

    std::array<char, kMaxCounterDigits> digits{};
    const auto converted = std::to_chars(digits.data(), digits.data() + digits.size(), counter);

    FileNameText name(title.substr(0, split));
    name.Append(pattern.postfix.View());
    name.Append({digits.data(), static_cast<std::size_t>(converted.ptr - digits.data())});
    name.Append(title.substr(split));
    return name;
}

}  // namespace kestavo
