#pragma once

#include <QString>
#include <optional>

namespace kestavo::ui {

enum class ChooserKind { Native, QtOwn };

// The file-open chooser for the basic file: filters "All" and "MPEG-PS"
// with the second preselected every time, only an existing file can be
// confirmed, and the previous confirmed choice is offered again in its
// folder. Without an owner, like the message boxes.
class BasicFileChooser {
  public:
    explicit BasicFileChooser(ChooserKind kind) : kind_(kind) {}

    // The full path of the confirmed file; nothing when cancelled.
    std::optional<QString> Choose();

    [[nodiscard]] const QString& PreviousChoice() const { return previous_; }

  private:
    [[nodiscard]] std::optional<QString> RunChooser() const;

    ChooserKind kind_;
    QString previous_;
};

}  // namespace kestavo::ui
