#pragma once

#include <QValidator>

class QLineEdit;

namespace kestavo::ui {

// Lets a line edit take only text that fits its visible width, so typing
// stops when the field is full instead of scrolling sideways.
class WidthLimitValidator final : public QValidator {
    Q_OBJECT

  public:
    explicit WidthLimitValidator(QLineEdit& field);

    State validate(QString& input, int& position) const override;

  private:
    QLineEdit& field_;
};

}  // namespace kestavo::ui
