#include "ui/qt/StatusList.h"

namespace kestavo::ui {

StatusList::StatusList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolling by whole lines keeps the top row aligned, as a list box does.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setTextElideMode(Qt::ElideNone);
    setWordWrap(false);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
}

void StatusList::AddStatusLine(const QString& line) {
    addItem(line);
    const int lineCount = count();
    scrollToItem(item(lineCount - 1), QAbstractItemView::PositionAtTop);
}

}  // namespace kestavo::ui
