#pragma once

// settings/: the window position store, the one thing Kestavo keeps from one
// run to the next. Plain C++ over the platform's SettingsKey (the registry on
// Windows, the Linux settings file of platform/linux/settingsfile/) and a
// WindowPlacement that each dialog gives; it knows no window and no file.

#include "platform/SettingsKey.h"
#include "settings/WindowPlacement.h"

namespace kestavo {

inline constexpr const char* kSettingsKeyPath = "Software\\Kestavo\\Settings";

// Keeps the window's top-left corner from one run to the next under the
// per-user key "Software\Kestavo\Settings", values "xpos" and "ypos".
class WindowPositionStore {
  public:
    // Opens (or creates) the key, keeps it open, and moves the window to the
    // stored corner when both values are stored as 32-bit numbers. A window
    // that cannot be placed is not moved and the key is not opened, so its
    // run leaves the stored corner as it was (one a session that can place
    // windows stored).
    void RestoreWindowPosition(WindowPlacement& window);
    // Writes the corner and closes the key; does nothing when never opened.
    void SaveWindowPosition(const WindowPlacement& window);

  private:
    platform::SettingsKey key_;
};

}  // namespace kestavo
