#pragma once

#include <string>

namespace kestavo::platform {

// Makes the folder's entries (a file created or renamed in it) survive a
// power loss. False when the folder cannot be opened or synced.
bool SyncFolder(const std::string& folder);

}  // namespace kestavo::platform
