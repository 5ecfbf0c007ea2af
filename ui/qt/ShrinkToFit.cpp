/*
 * Steps the font down and measures again after each step, until the text fits or the size floor is
 * reached.
 */
#include "ui/qt/ShrinkToFit.h"

#include <QLabel>

namespace kestavo::ui {
namespace {

constexpr double kSmallestPointSize = 6.0;
constexpr int kSmallestPixelSize = 8;

bool Fits(const QLabel& label) {
    return label.heightForWidth(label.width()) <= label.height();
}

}  // namespace

void ShrinkToFit(QLabel& label) {
    QFont font = label.font();
    while (!Fits(label)) {
        // A font set in pixels reports a point size of -1, so it shrinks by pixels instead.
        if (font.pointSizeF() > 0) {
            // 6.5 may still drop to 6.0; at 6.0 it gives up, even if text is cut.
            if (font.pointSizeF() - 0.5 < kSmallestPointSize) {
                return;
            }
            font.setPointSizeF(font.pointSizeF() - 0.5);
        } else {
            if (font.pixelSize() - 1 < kSmallestPixelSize) {
                return;
            }
            font.setPixelSize(font.pixelSize() - 1);
        }
        label.setFont(font);
    }
}

}  // namespace kestavo::ui
