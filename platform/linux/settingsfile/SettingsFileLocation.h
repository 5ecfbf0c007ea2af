#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestavo::platform {

// Where the settings file of one key lives: "Software\Kestavo\Settings"
// becomes <config home>/Kestavo/Settings.conf. The config home is
// $XDG_CONFIG_HOME when that is an absolute path, else $HOME/.config, else
// the user's home folder from the password database plus /.config.
struct SettingsFileLocation {
    std::string folder;    // absolute, no trailing slash
    std::string fileName;  // bare name inside `folder`

    [[nodiscard]] std::string Path() const { return folder + '/' + fileName; }
};

// Nothing when the key path has an empty, "." or ".." part or a part with a
// slash in it, or when no config home can be found.
std::optional<SettingsFileLocation> SettingsFileLocationFor(std::string_view keyPath);

}  // namespace kestavo::platform
