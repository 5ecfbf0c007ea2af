#include "ui/qt/StatusList.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <unordered_map>

namespace kestavo::ui {
namespace {

// One line of the list, as a screen reader sees it: a list item whose name
// is the line's text. It holds only the list and its row; the text and the
// place are read from the list when asked.
class StatusLineAccessible final : public QAccessibleInterface {
  public:
    StatusLineAccessible(StatusList* list, int row) : list_(list), row_(row) {}

    [[nodiscard]] bool isValid() const override {
        return !list_.isNull() && row_ < list_->LineCount();
    }
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override {
        return isValid() ? list_->window()->windowHandle() : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* childAt(int /*x*/, int /*y*/) const override {
        return nullptr;
    }
    [[nodiscard]] QAccessibleInterface* parent() const override {
        return isValid() ? QAccessible::queryAccessibleInterface(list_.data()) : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* child(int /*index*/) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* /*child*/) const override {
        return -1;
    }
    [[nodiscard]] QString text(QAccessible::Text type) const override {
        if (!isValid() || (type != QAccessible::Name && type != QAccessible::Value)) {
            return {};
        }
        return list_->Line(row_);
    }
    void setText(QAccessible::Text /*type*/, const QString& /*text*/) override {}
    [[nodiscard]] QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        // The row as drawn, within what the list shows of it.
        QWidget* viewport = list_->viewport();
        const QRect row = list_->RowRect(row_).intersected(viewport->rect());
        return row.isEmpty() ? QRect() : QRect(viewport->mapToGlobal(row.topLeft()), row.size());
    }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::ListItem; }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QRect row = list_->RowRect(row_);
        state.invisible = !list_->isVisible();
        state.offscreen = !list_->viewport()->rect().intersects(row);
        return state;
    }

  private:
    QPointer<StatusList> list_;
    int row_;
};

// The list: one child per line, made when a screen reader first asks for
// it and kept, registered, until the list goes. A line added costs one
// event, and only while an assistive technology listens.
class StatusListAccessible final : public QAccessibleWidget {
  public:
    explicit StatusListAccessible(StatusList* list)
        : QAccessibleWidget(list, QAccessible::List), list_(list) {}
    StatusListAccessible(const StatusListAccessible&) = delete;
    StatusListAccessible& operator=(const StatusListAccessible&) = delete;
    StatusListAccessible(StatusListAccessible&&) = delete;
    StatusListAccessible& operator=(StatusListAccessible&&) = delete;

    ~StatusListAccessible() override {
        for (const auto& [row, id] : lines_) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    [[nodiscard]] int childCount() const override { return list_->LineCount(); }

    [[nodiscard]] QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= list_->LineCount()) {
            return nullptr;
        }
        const auto known = lines_.find(index);
        if (known != lines_.end()) {
            return QAccessible::accessibleInterface(known->second);
        }
        auto* line = new StatusLineAccessible(list_, index);
        lines_.emplace(index, QAccessible::registerAccessibleInterface(line));
        return line;
    }

    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [row, id] : lines_) {
            if (QAccessible::accessibleInterface(id) == child) {
                return row;
            }
        }
        return -1;
    }

    [[nodiscard]] QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint inViewport = list_->viewport()->mapFromGlobal(QPoint(x, y));
        if (!list_->viewport()->rect().contains(inViewport)) {
            return nullptr;
        }
        const int row = list_->RowAt(inViewport.y());
        return row < 0 ? nullptr : child(row);
    }

  private:
    StatusList* list_;
    // Children by row, for the lines a screen reader has asked for.
    mutable std::unordered_map<int, QAccessible::Id> lines_;
};

QAccessibleInterface* MakeAccessible(const QString& /*className*/, QObject* object) {
    if (auto* list = qobject_cast<StatusList*>(object)) {
        return new StatusListAccessible(list);
    }
    return nullptr;
}

void InstallAccessibleOnce() {
    static const bool installed = [] {
        QAccessible::installFactory(MakeAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace

StatusList::StatusList(QWidget* parent) : QAbstractScrollArea(parent) {
    InstallAccessibleOnce();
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
    if (QAccessible::isActive()) {
        QAccessibleEvent added(this, QAccessible::ObjectCreated);
        added.setChild(newest);
        QAccessible::updateAccessibility(&added);
    }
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
