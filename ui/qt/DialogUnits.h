#pragma once

#include <QRect>
#include <QSize>

class QFontMetrics;

namespace kestavo::ui {

// Positions and sizes given in dialog units of a font: a horizontal unit is
// a quarter of the font's average character width, a vertical unit an
// eighth of its height. Keeps the layout in proportion with whatever font
// the desktop uses.
class DialogUnits {
  public:
    DialogUnits(int averageCharWidth, int charHeight);
    static DialogUnits Of(const QFontMetrics& metrics);

    [[nodiscard]] int X(int units) const;
    [[nodiscard]] int Y(int units) const;
    [[nodiscard]] QRect Rect(int x, int y, int width, int height) const;
    [[nodiscard]] QSize Size(int width, int height) const;

  private:
    int averageCharWidth_;
    int charHeight_;
};

}  // namespace kestavo::ui
