#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestavo::platform {

// The text of a settings file. A value is one line "name=type:data", with
// blanks allowed around the name, the type and the data; "dword" values hold
// a signed 32-bit decimal number:
//
//     xpos=dword:-900
//
// Any other value line ("title=string:Film", "xpos=dword:x") is a value of
// another type. Blank lines, lines starting with '#' or ';' and lines
// without '=' are no values; they, and the bytes of every line that is not
// rewritten, are kept as they are. A line may end in "\r\n".

// The number of the first line that names `name`; nothing when there is no
// such line or that line holds a value of another type.
std::optional<std::int32_t> FindDwordValue(std::string_view text, std::string_view name);

// Whether `name` can stand on a value line and be found there again.
bool IsStorableValueName(std::string_view name);

// `text` with `name` set to the dword `value`: its first line replaced,
// further lines of the same name dropped, a new line added at the end when
// there was none.
std::string WithDwordValue(std::string_view text, std::string_view name, std::int32_t value);

}  // namespace kestavo::platform
