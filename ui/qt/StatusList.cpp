#include "ui/qt/StatusList.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>

namespace kestavo::ui {

StatusList::StatusList(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Opaque, so that scrolling moves the painted rows instead of painting
    // them all again.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
    UpdateRowHeight();
}

void StatusList::AddStatusLine(const QString& line) {
    lines_.push_back(line);
    const int newest = LineCount() - 1;
    UpdateScrollRange();
    verticalScrollBar()->setValue(newest);  // as far as the range allows
    viewport()->update(RowRect(newest));
}

int StatusList::TopRow() const {
    return verticalScrollBar()->value();
}

QRect StatusList::RowRect(int row) const {
    return {0, (row - TopRow()) * rowHeight_, viewport()->width(), rowHeight_};
}

int StatusList::RowAt(int y) const {
    if (y < 0) {
        return -1;
    }
    const int row = TopRow() + y / rowHeight_;
    return row < LineCount() ? row : -1;
}

int StatusList::WholeRows() const {
    return std::max(1, viewport()->height() / rowHeight_);
}

void StatusList::UpdateRowHeight() {
    // The height an item view gives a line of this font in this style, so
    // that the list looks as a list box of the platform does.
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("Xg");
    rowHeight_ = std::max(
        1, style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height());
}

void StatusList::UpdateScrollRange() {
    verticalScrollBar()->setRange(0, std::max(0, LineCount() - WholeRows()));
    verticalScrollBar()->setPageStep(WholeRows());
}

void StatusList::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.fillRect(area, viewport()->palette().brush(viewport()->backgroundRole()));
    painter.setPen(palette().color(QPalette::Text));
    // Drawn at a point, not into a box: a line is shaped once and simply
    // clipped at the list's right edge, with nothing measured for eliding.
    const QFontMetrics metrics = fontMetrics();
    const int textMargin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int baseline = (rowHeight_ - metrics.height()) / 2 + metrics.ascent();
    const int first = std::max(0, TopRow() + area.top() / rowHeight_);
    const int last = std::min(LineCount() - 1, TopRow() + area.bottom() / rowHeight_);
    for (int row = first; row <= last; ++row) {
        painter.drawText(textMargin, RowRect(row).top() + baseline, lines_[row]);
    }
}

void StatusList::scrollContentsBy(int /*dx*/, int dy) {
    viewport()->scroll(0, dy * rowHeight_);
}

void StatusList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

void StatusList::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        UpdateRowHeight();
        UpdateScrollRange();
        viewport()->update();
    }
}

}  // namespace kestavo::ui
