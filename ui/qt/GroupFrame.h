#pragma once

#include <QGroupBox>

namespace kestavo::ui {

// A group box whose frame's top line runs through the middle of its title,
// as the fixed layout expects: styles that put the title above the frame
// would push the frame onto the controls placed just below that line.
class GroupFrame final : public QGroupBox {
    Q_OBJECT

  public:
    GroupFrame(const QString& title, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestavo::ui
