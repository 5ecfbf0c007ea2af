#pragma once

#include <QListWidget>

namespace kestavo::ui {

// The status list: lines cannot be selected, new lines go at the end, no
// scroll bars, a line wider than the list is cut at its right edge, and
// every line is kept for the life of the window.
class StatusList final : public QListWidget {
    Q_OBJECT

  public:
    explicit StatusList(QWidget* parent);

    // Appends the line and makes it the top line as far as the list can
    // scroll: while all lines fit nothing moves; once the list is full the
    // newest line stands in the last whole row.
    void AddStatusLine(const QString& line);
};

}  // namespace kestavo::ui
