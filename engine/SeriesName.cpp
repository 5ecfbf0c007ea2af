#include "engine/SeriesName.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace kestavo {

std::optional<ChooserOffsets> ChooserOffsetsOf(std::string_view fullPath,
                                               std::string_view separators) {
    if (fullPath.size() > std::numeric_limits<std::uint16_t>::max()) {
        return std::nullopt;
    }
    const std::size_t separator = fullPath.find_last_of(separators);
    const std::size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
    // Only dots of the name count, never those of a folder.
    const std::size_t dot = fullPath.rfind('.');
    std::size_t extension = fullPath.size();
    if (dot != std::string_view::npos && dot >= nameStart) {
        extension = dot + 1 == fullPath.size() ? 0 : dot + 1;
    }
    return ChooserOffsets{static_cast<std::uint16_t>(nameStart),
                          static_cast<std::uint16_t>(extension)};
}

SeriesPattern MakeSeriesPattern(std::string_view title, std::uint16_t nameOffset,
                                std::uint16_t extensionOffset, std::string_view postfix) {
    SeriesPattern pattern;
    pattern.title.Assign(title);
    pattern.postfix.Assign(postfix);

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

bool SeriesNamesFit(std::string_view basic, std::string_view postfix) {
    return basic.size() + postfix.size() + kMaxCounterDigits <= kMaxPathLength;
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
