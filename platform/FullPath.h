#pragma once

#include <string>
#include <string_view>

namespace kestavo::platform {

// `path` as a full path: a relative one is taken relative to the working
// directory of this moment (Windows: also a drive-relative or root-relative
// one, as the system resolves it). Folders and names are kept as given on
// Linux; Windows resolves "." and "..". Empty when the working directory
// cannot be told or `path` is empty.
std::string FullPathOf(std::string_view path);

}  // namespace kestavo::platform
