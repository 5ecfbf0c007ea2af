/*
 * Finds where a path's name and extension begin, searching back from its end.
 */
#include "ui/qt/ChooserOffsets.h"

#include <limits>

namespace kestavo::ui {

std::optional<ChooserOffsets> ChooserOffsetsOf(std::string_view fullPath) {
    // No offset exceeds the path's length, so the casts below lose nothing.
    if (fullPath.size() > std::numeric_limits<std::uint16_t>::max()) {
        return std::nullopt;
    }
    const std::size_t slash = fullPath.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    // Only dots of the name count, never those of a folder.
    const std::size_t dot = fullPath.rfind('.');
    std::size_t extension = fullPath.size();
    // "/a.b/film.mpg" gives 5 and 10; "/a.b/film" gives 5 and 9.
    if (dot != std::string_view::npos && dot >= nameStart) {
        extension = dot + 1 == fullPath.size() ? 0 : dot + 1;
    }
    return ChooserOffsets{static_cast<std::uint16_t>(nameStart),
                          static_cast<std::uint16_t>(extension)};
}

}  // namespace kestavo::ui
