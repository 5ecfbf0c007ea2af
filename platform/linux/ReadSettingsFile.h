#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kestavo::platform {

// Larger files are no settings file of ours; reading them would only stall
// the start.
inline constexpr std::size_t kLargestSettingsFile = std::size_t{1024} * 1024;

enum class SettingsFileState {
    Missing,   // nothing at the path
    Read,      // a regular file, read whole into `text`
    Unusable,  // something there that cannot be read as a settings file
};

struct SettingsFileContent {
    SettingsFileState state = SettingsFileState::Missing;
    std::string text;
    mode_t permissions = 0;  // of a file that was read
};

// Never blocks: a FIFO or device at the path is Unusable, not waited on.
SettingsFileContent ReadSettingsFile(const std::string& path);

}  // namespace kestavo::platform
