#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/FixedText.h"

namespace kestavo {

// The postfix as the series takes it: the first 7 bytes of the field's text
// (assigning a longer text keeps those).
using PostfixText = FixedText<8>;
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

// The two indexes into a chosen file's full path that the repair cycle
// takes, as the Windows file-open chooser reports them.
struct ChooserOffsets {
    std::uint16_t name = 0;       // the name's first character
    std::uint16_t extension = 0;  // just after the name's last dot; the path's
                                  // length when the name has no dot; 0 when
                                  // the name ends in a dot
};

// Folder separators of full paths.
inline constexpr std::string_view kLinuxSeparators = "/";
inline constexpr std::string_view kWindowsSeparators = "\\/";

// The offsets of `fullPath`, whose folders end at any of `separators`, as
// the Windows chooser reports them (the Win32 dialog takes them from the
// chooser itself, which also knows the code page's two-byte characters).
// Nothing when the path is too long for 16-bit offsets.
std::optional<ChooserOffsets> ChooserOffsetsOf(std::string_view fullPath,
                                               std::string_view separators);

// `title` is the chosen file's name without its folder; the offsets are
// those of ChooserOffsetsOf. The split falls on the title's last dot; a
// title without a dot gets postfix and number at its end. Only the first 7
// bytes of `postfix` count.
SeriesPattern MakeSeriesPattern(std::string_view title, std::uint16_t nameOffset,
                                std::uint16_t extensionOffset, std::string_view postfix);

// True when every follow-on of `basic` with this postfix (already cut to 7
// bytes) fits kMaxPathLength characters, whatever the number: `basic` is
// the basic file's title, or its full path where full paths are limited.
bool SeriesNamesFit(std::string_view basic, std::string_view postfix);

// Head, postfix, counter in decimal, tail. A name that would not fit is cut
// to kMaxPathLength characters; SeriesNamesFit tells beforehand.
FileNameText SeriesName(const SeriesPattern& pattern, std::uint16_t counter);

}  // namespace kestavo
