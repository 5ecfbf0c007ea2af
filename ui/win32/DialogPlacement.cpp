#include "ui/win32/DialogPlacement.h"

namespace kestavo::ui {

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
    SetWindowPos(window_, nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

}  // namespace kestavo::ui
