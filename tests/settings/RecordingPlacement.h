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
    explicit RecordingPlacement(ScreenPoint corner, bool canBePlaced = true)
        : corner_(corner), canBePlaced_(canBePlaced) {}

    [[nodiscard]] ScreenPoint OuterTopLeft() const override { return corner_; }
    void MoveOuterTopLeft(ScreenPoint corner) override {
        corner_ = corner;
        moves.push_back(corner);
    }
    [[nodiscard]] bool CanBePlaced() const override { return canBePlaced_; }
    // What the user does between start and end of a run; not a move of the store's.
    void Drag(ScreenPoint corner) { corner_ = corner; }

    std::vector<ScreenPoint> moves;

  private:
    ScreenPoint corner_;
    bool canBePlaced_;
};

}  // namespace test
}  // namespace kestavo
