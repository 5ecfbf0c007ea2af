#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/settings/SettingsFileLocation.h"

namespace kestavo::platform {

// The settings file on disk: created empty, read whole, replaced whole.
//
// A symbolic link at the file's place (as dotfile managers make them) is
// followed, through further links, to the file it names; that file is read
// and replaced in its own folder, and the link stays as it is. A link that
// leads nowhere, in a loop, or to anything but a regular file makes the file
// unusable: it is neither read nor written, and nothing is created at its
// target.

// Larger files are no settings file of ours; reading them would only stall
// the start. A replacement that would be larger is not written, so every
// file this code writes can be read again.
inline constexpr std::size_t kLargestSettingsFile = std::size_t{1024} * 1024;

// Creates the file's folder and each missing folder above it (0700, the XDG
// rule for folders a program creates itself), then the empty file (what the
// umask leaves of 0666) when nothing of its name is there; both made to last
// as a registry key would. True when something of its name is there
// afterwards, whatever it is.
bool CreateSettingsFile(const SettingsFileLocation& location);

enum class SettingsFileState {
    Missing,   // nothing at the place
    Read,      // a regular file, read whole into `text`
    Unusable,  // something there that cannot be read as a settings file
};

struct SettingsFileContent {
    SettingsFileState state = SettingsFileState::Missing;
    std::string text;
    SettingsFileLocation file;          // where it was read, the links followed
    std::optional<mode_t> permissions;  // of a file that was read
};

// Never blocks: a FIFO or device at the place is Unusable, not waited on.
SettingsFileContent ReadSettingsFile(const SettingsFileLocation& location);

// Puts `text` in place of the file `found` was read from (or at its place,
// when it was Missing) so that a reader, and the file after a crash or power
// loss, sees either the old file whole or the new one whole: the bytes go to
// a new hidden file in the same folder, are synced, and that file is renamed
// over the old one; then the folder is synced. The new file keeps the old
// one's permissions. False, with the old file untouched and no temporary
// file left, when `found` is Unusable, `text` is over the size limit or a
// step fails.
bool ReplaceSettingsFile(const SettingsFileContent& found, std::string_view text);

}  // namespace kestavo::platform
