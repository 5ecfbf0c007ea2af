#pragma once

#include <ostream>
#include <vector>

#include "settings/WindowPlacement.h"

namespace kestavo {

inline void PrintTo(const ScreenPoint& point, std::ostream* out) {
    *out << '(' << point.x << ", " << point.y << ')';
}

namespace test {

// A window that is only a corner, and remembers every move made to it.
class RecordingPlacement final : public WindowPlacement {
  public:
    explicit RecordingPlacement(ScreenPoint corner) : corner_(corner) {}

    [[nodiscard]] ScreenPoint OuterTopLeft() const override { return corner_; }
    void MoveOuterTopLeft(ScreenPoint corner) override {
        corner_ = corner;
        moves.push_back(corner);
    }
    // What the user does between start and end of a run; not a move of the store's.
    void Drag(ScreenPoint corner) { corner_ = corner; }

    std::vector<ScreenPoint> moves;

  private:
    ScreenPoint corner_;
};

}  // namespace test
}  // namespace kestavo
