#include "ui/qt/QtWindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdint>

namespace kestavo::ui {
namespace {

// In 64 bits: a stored corner may lie anywhere in the 32-bit range.
bool Overlaps(ScreenPoint corner, QSize size, const QRect& area) {
    const auto spans = [](std::int64_t start, std::int64_t length, std::int64_t areaStart,
                          std::int64_t areaLength) {
        return start < areaStart + areaLength && start + length > areaStart;
    };
    return spans(corner.x, size.width(), area.left(), area.width()) &&
           spans(corner.y, size.height(), area.top(), area.height());
}

// A stored place on no screen (a monitor unplugged since, or coordinates the
// display server wraps at 16 bits) would open the window where nobody can
// see it; the primary screen's corner is taken instead. A place on any
// screen that exists stays.
QPoint VisibleCorner(ScreenPoint corner, QSize size) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr || std::ranges::any_of(screens, [&](const QScreen* screen) {
            return Overlaps(corner, size, screen->availableGeometry());
        })) {
        return {corner.x, corner.y};
    }
    return primary->availableGeometry().topLeft();
}

}  // namespace

ScreenPoint QtWindowPlacement::OuterTopLeft() const {
    const QPoint corner =
        window_.isMinimized() ? lastRestoredCorner_ : window_.frameGeometry().topLeft();
    return {corner.x(), corner.y()};
}

void QtWindowPlacement::MoveOuterTopLeft(ScreenPoint corner) {
    // For a top-level window move() places the frame's corner.
    window_.move(VisibleCorner(corner, window_.frameGeometry().size()));
    lastRestoredCorner_ = window_.frameGeometry().topLeft();
}

bool QtWindowPlacement::CanBePlaced() const {
    // Qt's Wayland plugins are "wayland", "wayland-egl" and the like.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void QtWindowPlacement::NoteWindowChanged() {
    if (!window_.isMinimized()) {
        lastRestoredCorner_ = window_.frameGeometry().topLeft();
    }
}

}  // namespace kestavo::ui
