#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace kestavo::platform {

// Puts `content` at folder/fileName so that a reader, and the file after a
// crash or power loss, sees either the old file whole or the new one whole:
// the bytes go to a new hidden file in the same folder, are synced, and that
// file is renamed over the old one; then the folder is synced. The new file
// gets `permissions` when given (those of the file it replaces), else what the
// umask leaves of 0666. False, with the old file untouched and no temporary
// file left, when any step fails.
bool ReplaceFileAtomically(const std::string& folder, const std::string& fileName,
                           std::string_view content, std::optional<mode_t> permissions);

}  // namespace kestavo::platform
