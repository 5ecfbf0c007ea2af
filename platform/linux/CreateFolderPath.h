#pragma once

#include <string>

namespace kestavo::platform {

// Creates the absolute folder `path` and each missing folder above it, with
// permission 0700 (the XDG rule for folders a program creates itself). True
// when the folder exists afterwards.
bool CreateFolderPath(const std::string& path);

}  // namespace kestavo::platform
