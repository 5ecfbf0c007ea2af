#include "engine/StatusLine.h"

namespace kestavo {

StatusLineText FormatStatusLine(std::string_view name, bool restored) {
    // Joined piece by piece, never used as a format: a '%' in a name stays.
    StatusLineText line("Header \"");
    line.Append(name);
    line.Append(restored ? "\" restored!" : "\" not restored!");
    return line;
}

}  // namespace kestavo
