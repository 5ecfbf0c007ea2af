#include "ui/win32/DialogPlacement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kestavo::ui {
namespace {

LONG Saturated(std::int64_t value) {
    return static_cast<LONG>(std::clamp<std::int64_t>(value, std::numeric_limits<LONG>::min(),
                                                      std::numeric_limits<LONG>::max()));
}

// A stored place on no monitor's work area (a monitor unplugged since)
// would open the window where nobody can see it; the primary monitor's
// work-area corner is taken instead. A place on any monitor stays.
POINT VisibleCorner(ScreenPoint corner, LONG width, LONG height) {
    const RECT placed{corner.x, corner.y, Saturated(std::int64_t{corner.x} + width),
                      Saturated(std::int64_t{corner.y} + height)};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT overlap{};
    if (HMONITOR nearest = MonitorFromRect(&placed, MONITOR_DEFAULTTONULL);
        nearest != nullptr && GetMonitorInfoA(nearest, &monitor) != 0 &&
        IntersectRect(&overlap, &placed, &monitor.rcWork) != 0) {
        return {corner.x, corner.y};
    }
    if (GetMonitorInfoA(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor) != 0) {
        return {monitor.rcWork.left, monitor.rcWork.top};
    }
    return {corner.x, corner.y};
}

}  // namespace

ScreenPoint DialogPlacement::OuterTopLeft() const {
    if (IsIconic(window_) != 0) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        if (GetWindowPlacement(window_, &placement) != 0) {
            // rcNormalPosition is in work-area coordinates, which differ from
            // the screen's by a task bar at the top or left.
            POINT corner{placement.rcNormalPosition.left, placement.rcNormalPosition.top};
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            if (GetMonitorInfoA(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor) !=
                0) {
                corner.x += monitor.rcWork.left - monitor.rcMonitor.left;
                corner.y += monitor.rcWork.top - monitor.rcMonitor.top;
            }
            return {corner.x, corner.y};
        }
    }
    RECT rect{};
    GetWindowRect(window_, &rect);
    return {rect.left, rect.top};
}

void DialogPlacement::MoveOuterTopLeft(ScreenPoint corner) {
    RECT rect{};
    GetWindowRect(window_, &rect);
    const POINT visible = VisibleCorner(corner, rect.right - rect.left, rect.bottom - rect.top);
    SetWindowPos(window_, nullptr, visible.x, visible.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

}  // namespace kestavo::ui
