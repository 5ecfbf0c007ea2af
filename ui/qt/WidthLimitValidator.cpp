#include "ui/qt/WidthLimitValidator.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

namespace kestavo::ui {
namespace {

// The width a line edit has for its text: its contents less frame, text
// margins and the small horizontal margin the edit keeps on each side.
int TextRoom(const QLineEdit& field) {
    QStyleOptionFrame option;
    option.initFrom(&field);
    option.lineWidth =
        field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field)
                         : 0;
    const QRect contents =
        field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field);
    const QMargins margins = field.textMargins();
    constexpr int kEditHorizontalMargin = 2;  // what QLineEdit leaves on each side
    return contents.width() - margins.left() - margins.right() - 2 * kEditHorizontalMargin;
}

}  // namespace

WidthLimitValidator::WidthLimitValidator(QLineEdit& field) : QValidator(&field), field_(field) {}

QValidator::State WidthLimitValidator::validate(QString& input, int& /*position*/) const {
    // One pixel for the text cursor after the last character.
    const int needed = field_.fontMetrics().horizontalAdvance(input) + 1;
    return needed <= TextRoom(field_) ? Acceptable : Invalid;
}

}  // namespace kestavo::ui
