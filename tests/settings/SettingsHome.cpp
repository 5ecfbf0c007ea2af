/*
 * Plays one run of the program against the window position store and gives the settings tests
 * whole-file reads and writes, which the Linux fixture also uses to plant and inspect settings.
 */
#include "tests/settings/SettingsHome.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "settings/WindowPositionStore.h"
#include "tests/settings/RecordingPlacement.h"

// What does not depend on the system; where the settings are kept is in
// linux/ and win32/.

namespace kestavo::test {

std::vector<ScreenPoint> SettingsHomeTest::RunOnce(ScreenPoint templateCorner,
                                                   std::optional<ScreenPoint> endCorner) {
    RecordingPlacement window(templateCorner);
    WindowPositionStore store;
    store.RestoreWindowPosition(window);
    if (endCorner) {
        window.Drag(*endCorner);
    }
    // The restore above has to come first: it opens the key, and a save without it writes nothing.
    store.SaveWindowPosition(window);
    return window.moves;
}

bool PathExists(const std::string& path) {
    std::error_code error;
    // Does not follow links, so a dangling link still counts as existing; a failed lookup reads as
    // not there.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::error_code error;
    // Tells a missing file or a folder (nothing) from an empty file (an empty string).
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushing here brings out a failed write of buffered bytes, which the destructor would
    // swallow.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace kestavo::test
