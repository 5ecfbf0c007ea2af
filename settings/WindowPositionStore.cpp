#include "settings/WindowPositionStore.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace kestavo {
namespace {

constexpr const char* kXName = "xpos";
constexpr const char* kYName = "ypos";

// The value's 4 bytes in the platform's DWORD order (little-endian), taken as
// the two's-complement bits of a signed coordinate.
std::int32_t CoordinateOf(const platform::SettingsValue& value) {
    std::uint32_t bits = 0;
    for (std::size_t i = value.data.size(); i-- > 0;) {
        bits = (bits << 8U) | std::to_integer<std::uint32_t>(value.data[i]);
    }
    return std::bit_cast<std::int32_t>(bits);
}

}  // namespace

void WindowPositionStore::RestoreWindowPosition(WindowPlacement& window) {
    key_.CreateOrOpen(kSettingsKeyPath);
    const platform::SettingsValue x = key_.Query(kXName);
    const platform::SettingsValue y = key_.Query(kYName);
    if (x.type == platform::SettingsValueType::Dword &&
        y.type == platform::SettingsValueType::Dword) {
        window.MoveOuterTopLeft({CoordinateOf(x), CoordinateOf(y)});
    }
}

void WindowPositionStore::SaveWindowPosition(const WindowPlacement& window) {
    // No open key: the start failed before restoring, or the key could not
    // be opened; either way nothing is written.
    if (!key_.IsOpen()) {
        return;
    }
    const ScreenPoint corner = window.OuterTopLeft();
    key_.SetDword(kXName, std::bit_cast<std::uint32_t>(corner.x));
    key_.SetDword(kYName, std::bit_cast<std::uint32_t>(corner.y));
    key_.Close();
}

}  // namespace kestavo
