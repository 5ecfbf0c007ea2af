#include "ui/qt/DialogUnits.h"

#include <QFontMetrics>
#include <QString>

namespace kestavo::ui {
namespace {

// units * base / divisor, rounded to the nearest pixel (halves away from
// zero), as dialog-unit conversion does.
int Scale(int units, int base, int divisor) {
    const long long product = static_cast<long long>(units) * base;
    const long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor
                                         : -((-product + half) / divisor));
}

}  // namespace

DialogUnits::DialogUnits(int averageCharWidth, int charHeight)
    : averageCharWidth_(averageCharWidth > 0 ? averageCharWidth : 1),
      charHeight_(charHeight > 0 ? charHeight : 1) {}

DialogUnits DialogUnits::Of(const QFontMetrics& metrics) {
    // The average over the 52 Latin letters, rounded, as the dialog manager
    // measures a font.
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int width = metrics.horizontalAdvance(letters);
    return {(width / 26 + 1) / 2, metrics.height()};
}

int DialogUnits::X(int units) const {
    return Scale(units, averageCharWidth_, 4);
}

int DialogUnits::Y(int units) const {
    return Scale(units, charHeight_, 8);
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    // Both edges are converted, so neighbouring controls meet where their
    // units meet.
    const int left = X(x);
    const int top = Y(y);
    return {left, top, X(x + width) - left, Y(y + height) - top};
}

QSize DialogUnits::Size(int width, int height) const {
    return {X(width), Y(height)};
}

}  // namespace kestavo::ui
