#pragma once

// platform/linux/settingsfile/: the Linux settings file, which stands in for
// the Windows registry key behind platform/SettingsKey.h: its place under
// $XDG_CONFIG_HOME (SettingsFileLocation), its typed text (SettingsText) and
// its handling on disk, read whole and replaced whole (this header). It
// holds whatever the key holds; what is stored there is settings/' business.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/settingsfile/SettingsFileLocation.h"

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
// as a registry key would. Where the folder they are created in belongs to
// another user (root run with a user's HOME), what is created is given to
// that user, whose own runs must go on saving there. True when something of
// its name is there afterwards, whatever it is.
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
    std::optional<struct stat> status;  // of a file that was read
};

// Never blocks: a FIFO or device at the place is Unusable, not waited on.
SettingsFileContent ReadSettingsFile(const SettingsFileLocation& location);

// Puts `text` in place of the file `found` was read from (or at its place,
// when it was Missing) so that a reader, and the file after a crash or power
// loss, sees either the old file whole or the new one whole: the bytes go to
// a new hidden file in the same folder, are synced, and that file is renamed
// over the old one; then the folder is synced. The new file keeps the old
// one's owner, group, permissions and extended attributes (ACLs, labels).
//
// Where that cannot be (an owner or attribute this user may not set, a
// folder this user may not create files in) and for a file with more than
// one name, which a rename would split, the file is written in place
// instead: the same inode, not proof against a crash mid-write.
//
// False, with the file untouched, no temporary file left and `why` saying
// what stood in the way, when `found` is Unusable, the file may not be
// written by this user (read-only: left as it is), `text` is over the size
// limit or a step fails.
bool ReplaceSettingsFile(const SettingsFileContent& found, std::string_view text, std::string& why);

}  // namespace kestavo::platform
