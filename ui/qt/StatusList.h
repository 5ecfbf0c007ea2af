#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <vector>

namespace kestavo::ui {

// The status list: lines cannot be selected, new lines go at the end, no
// scroll bars, a line wider than the list is cut at its right edge, and
// every line is kept for the life of the window.
//
// A line costs the same however many there are: the lines are a plain
// vector, the hidden vertical scroll bar holds the top row, and adding a
// line paints that one row (moving the others up by one row when the list
// is full) instead of laying out and painting the whole list again.
//
// Drawn as one widget, the list is offered to screen readers as a list with
// one item per line (StatusList.cpp installs its accessible interface):
// each line can be read, and a new line is announced as it is added.
class StatusList final : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit StatusList(QWidget* parent);

    // Appends the line and makes it the top line as far as the list can
    // scroll: while all lines fit nothing moves; once the list is full the
    // newest line stands in the last whole row.
    void AddStatusLine(const QString& line);

    [[nodiscard]] int LineCount() const { return static_cast<int>(lines_.size()); }
    [[nodiscard]] const QString& Line(int row) const { return lines_.at(row); }
    // The first row shown, and where a row is drawn in the viewport.
    [[nodiscard]] int TopRow() const;
    [[nodiscard]] QRect RowRect(int row) const;
    // The row drawn at that height of the viewport, or -1 where there is none.
    [[nodiscard]] int RowAt(int y) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // Rows that fit the viewport whole; at least one.
    [[nodiscard]] int WholeRows() const;
    void UpdateRowHeight();
    void UpdateScrollRange();

    std::vector<QString> lines_;
    int rowHeight_ = 1;
};

}  // namespace kestavo::ui
