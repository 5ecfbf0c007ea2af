#include "ui/qt/GroupFrame.h"

#include <QPainter>
#include <QStyle>

namespace kestavo::ui {

GroupFrame::GroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void GroupFrame::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();

    // An etched line: a dark one with a light one just inside, drawn here
    // because styles place their group frame below the title instead.
    const QRect frame = rect().adjusted(0, metrics.height() / 2, -1, -1);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.adjusted(1, 1, 0, 0));

    // The title interrupts the top line: a gap of the window's colour with
    // the text in it, a little way in from the left edge.
    const int inset = metrics.averageCharWidth();
    const int padding = metrics.averageCharWidth() / 2;
    const QRect textRect(inset + padding, 0, metrics.horizontalAdvance(title()), metrics.height());
    painter.fillRect(textRect.adjusted(-padding, 0, padding, 0), palette().window());
    style()->drawItemText(&painter, textRect, Qt::AlignLeft | Qt::AlignVCenter, palette(),
                          isEnabled(), title(), QPalette::WindowText);
}

}  // namespace kestavo::ui
