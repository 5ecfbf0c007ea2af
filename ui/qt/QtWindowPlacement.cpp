#include "ui/qt/QtWindowPlacement.h"

#include <QWidget>

namespace kestavo::ui {

ScreenPoint QtWindowPlacement::OuterTopLeft() const {
    const QPoint corner =
        window_.isMinimized() ? lastRestoredCorner_ : window_.frameGeometry().topLeft();
    return {corner.x(), corner.y()};
}

void QtWindowPlacement::MoveOuterTopLeft(ScreenPoint corner) {
    // For a top-level window move() places the frame's corner.
    window_.move(corner.x, corner.y);
    lastRestoredCorner_ = window_.frameGeometry().topLeft();
}

void QtWindowPlacement::NoteWindowChanged() {
    if (!window_.isMinimized()) {
        lastRestoredCorner_ = window_.frameGeometry().topLeft();
    }
}

}  // namespace kestavo::ui
