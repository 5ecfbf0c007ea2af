#pragma once

#include <QPoint>

#include "settings/WindowPlacement.h"

class QWidget;

namespace kestavo::ui {

// The position store's view of a Qt top-level window: the outer (frame)
// top-left corner. While the window is minimized it reports where the
// restored window last stood, so closing a minimized window never stores
// an off-screen placement.
class QtWindowPlacement final : public WindowPlacement {
  public:
    explicit QtWindowPlacement(QWidget& window) : window_(window) {}

    [[nodiscard]] ScreenPoint OuterTopLeft() const override;
    // Moves there, unless the window would then lie on no screen's available
    // area: then to the primary screen's top-left corner.
    void MoveOuterTopLeft(ScreenPoint corner) override;
    // False on Wayland, where a client may neither place its window nor
    // learn where it stands.
    [[nodiscard]] bool CanBePlaced() const override;

    // Called whenever the window moved or changed state.
    void NoteWindowChanged();

  private:
    QWidget& window_;
    QPoint lastRestoredCorner_;
};

}  // namespace kestavo::ui
