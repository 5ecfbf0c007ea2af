#pragma once

#include <windows.h>

#include "settings/WindowPlacement.h"

namespace kestavo::ui {

// The dialog window's outer top-left corner, for the position store.
class DialogPlacement final : public WindowPlacement {
  public:
    explicit DialogPlacement(HWND window) : window_(window) {}

    // A minimized window reports where it will be restored to: its own
    // rectangle then lies far off the screen, and storing that would open
    // the next run out of sight.
    [[nodiscard]] ScreenPoint OuterTopLeft() const override;
    // Moves there, unless the window would then lie on no monitor's work
    // area: then to the primary monitor's work-area corner.
    void MoveOuterTopLeft(ScreenPoint corner) override;

  private:
    HWND window_;
};

}  // namespace kestavo::ui
