#pragma once

#include <string>

namespace kestavo::platform {

// Creates an empty folder/fileName when nothing of that name exists (what
// the umask leaves of 0666), lasting as a registry key would. True when
// something of that name exists afterwards, whatever it is.
bool CreateFileIfMissing(const std::string& folder, const std::string& fileName);

}  // namespace kestavo::platform
