#pragma once

#include <string_view>

#include "engine/FixedText.h"

namespace kestavo {

// "Header \"" + name + "\" restored!" (or "not restored!"): 8 + the longest
// name + 15 characters at the most.
using StatusLineText = FixedText<8 + FileNameText::kMaxLength + 15 + 1>;

StatusLineText FormatStatusLine(std::string_view name, bool restored);

}  // namespace kestavo
