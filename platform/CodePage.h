#pragma once

#include <string_view>

namespace kestavo::platform {

// Said when a name the user gave did not reach the program whole.
inline constexpr std::string_view kNameOutsideCodePage =
    "File name outside the system's code page! (Windows 10 version 1903 or later takes any name)";

// Whether `name`, a path the system handed over in the file-name encoding
// (a chooser's choice, a command-line argument), still holds every
// character the user gave. Windows whose ANSI code page is not UTF-8
// (before Windows 10 version 1903, which ignores the programs' manifest
// setting) turns a character outside its code page into '?', which no
// Windows name holds: such a series would be waited for in vain. Always
// true on Linux, whose names are bytes.
[[nodiscard]] bool NameCameThroughWhole(std::string_view name);

}  // namespace kestavo::platform
