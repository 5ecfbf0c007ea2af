#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestavo::ui {

// The two indexes into a chosen file's full path that the repair engine
// takes, as a Windows file-open chooser reports them.
struct ChooserOffsets {
    std::uint16_t name = 0;       // the name's first character
    std::uint16_t extension = 0;  // just after the name's last dot; the path's
                                  // length when the name has no dot; 0 when
                                  // the name ends in a dot
};

// Nothing when the path is too long for 16-bit offsets.
std::optional<ChooserOffsets> ChooserOffsetsOf(std::string_view fullPath);

}  // namespace kestavo::ui
