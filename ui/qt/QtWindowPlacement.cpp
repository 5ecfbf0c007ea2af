#include "ui/qt/QtWindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cstdint>

namespace kestavo::ui {
namespace {

// In 64 bits: a stored corner may lie anywhere in the 32-bit range.
bool Overlaps(ScreenPoint corner, QSize size, const QRect& area) {
    const std::int64_t left = corner.x;
    const std::int64_t top = corner.y;
    return left < std::int64_t{area.left()} + area.width() && left + size.width() > area.left() &&
           top < std::int64_t{area.top()} + area.height() && top + size.height() > area.top();
}

// A stored place on no screen (a monitor unplugged since, or coordinates the
// display server wraps at 16 bits) would open the window where nobody can
// see it; the primary screen's corner is taken instead. A place on any
// screen that exists stays.
QPoint VisibleCorner(ScreenPoint corner, QSize size) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (Overlaps(corner, size, screen->availableGeometry())) {
            return {corner.x, corner.y};
        }
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? primary->availableGeometry().topLeft() : QPoint(corner.x, corner.y);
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

void QtWindowPlacement::NoteWindowChanged() {
    if (!window_.isMinimized()) {
        lastRestoredCorner_ = window_.frameGeometry().topLeft();
    }
}

}  // namespace kestavo::ui
