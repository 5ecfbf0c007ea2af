#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/FixedText.h"

namespace kestavo {

using PostfixText = FixedText<8>;  // at most 7 characters
inline constexpr std::size_t kMaxPostfixLength = PostfixText::kMaxLength;

// What is kept of the basic file's name: Film.mpg with "#" and split 4
// gives Film#1.mpg, Film#2.mpg, ...
struct SeriesPattern {
    FileNameText title;               // name and extension, no folder
    std::uint16_t splitPosition = 0;  // postfix and number go before this index
    PostfixText postfix;
};

// The longest number a series name can carry: 65535.
inline constexpr std::size_t kMaxCounterDigits = 5;

// `title` is the chosen file's name without its folder; the offsets index the
// full path as a file-open chooser reports them: the name's first character,
// and the first character after the name's last dot. The split falls on the
// title's last dot; a title without a dot gets postfix and number at its end.
// Only the first 7 characters of `postfix` count.
SeriesPattern MakeSeriesPattern(std::string_view title, std::uint16_t nameOffset,
                                std::uint16_t extensionOffset, std::string_view postfix);

// True when every name of a series with this title and postfix (already cut
// to 7 characters) fits a file name of 259 characters, whatever the number.
bool SeriesNamesFit(std::string_view title, std::string_view postfix);

// Head, postfix, counter in decimal, tail. A name that would not fit is cut
// to 259 characters; SeriesNamesFit tells beforehand.
FileNameText SeriesName(const SeriesPattern& pattern, std::uint16_t counter);

}  // namespace kestavo
