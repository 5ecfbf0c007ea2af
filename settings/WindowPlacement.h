#pragma once

#include <cstdint>

namespace kestavo {

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;

    bool operator==(const ScreenPoint&) const = default;
};

// The little of a window that the position store needs: the outer top-left
// corner (frame and caption included), in screen coordinates.
class WindowPlacement {
  public:
    [[nodiscard]] virtual ScreenPoint OuterTopLeft() const = 0;
    // Moves the corner there; changes neither size nor stacking order.
    virtual void MoveOuterTopLeft(ScreenPoint corner) = 0;
    // False where the display system places windows itself and tells no
    // program where they stand (Wayland): then the corner means nothing.
    [[nodiscard]] virtual bool CanBePlaced() const { return true; }

  protected:
    WindowPlacement() = default;
    ~WindowPlacement() = default;
    WindowPlacement(const WindowPlacement&) = default;
    WindowPlacement& operator=(const WindowPlacement&) = default;
};

}  // namespace kestavo
