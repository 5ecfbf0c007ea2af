#include "settings/WindowPositionStore.h"

#include <cstdint>
#include <optional>

namespace kestavo {
namespace {

constexpr const char* kXName = "xpos";
constexpr const char* kYName = "ypos";

}  // namespace

void WindowPositionStore::RestoreWindowPosition(WindowPlacement& window) {
    // Such a window reports a corner the system made up (Qt on Wayland: its
    // decoration's offset), which would overwrite a real one.
    if (!window.CanBePlaced()) {
        return;
    }
    key_.CreateOrOpen(kSettingsKeyPath);
    const std::optional<std::int32_t> x = key_.QueryDword(kXName);
    const std::optional<std::int32_t> y = key_.QueryDword(kYName);
    if (x && y) {
        window.MoveOuterTopLeft({*x, *y});
    }
}

void WindowPositionStore::SaveWindowPosition(const WindowPlacement& window) {
    // No open key: the start failed before restoring, or the key could not
    // be opened; either way nothing is written.
    if (!key_.IsOpen()) {
        return;
    }
    const ScreenPoint corner = window.OuterTopLeft();
    key_.SetDword(kXName, corner.x);
    key_.SetDword(kYName, corner.y);
    key_.Close();
}

}  // namespace kestavo
