#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

class QFileDialog;
class QMessageBox;
class QTimer;
class QWidget;

namespace kestavo::ui {
class MainDialog;
}

namespace kestavo::test {

// Runs the event loop until `condition` holds or `timeoutMs` passed.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Counts the expiries of the dialog's repair timer as they are delivered,
// so that a test showing that a tick changes nothing can wait for ticks
// that really ran instead of a guessed time.
class TickCounter final : public QObject {
  public:
    explicit TickCounter(QWidget& dialog);
    ~TickCounter() override;
    TickCounter(const TickCounter&) = delete;
    TickCounter& operator=(const TickCounter&) = delete;

    // Runs the event loop until `count` more ticks have run; false when they
    // did not come within 5 s.
    [[nodiscard]] bool WaitForTicks(int count) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& dialog_;
    int timerId_ = -1;
    int ticks_ = 0;
};

// Whether the dialog's 200 ms repair timer is registered.
[[nodiscard]] bool RepairTimerRunning(QWidget& dialog);

// The control with that id (1000-1004) in the dialog.
QWidget* Control(const QWidget& dialog, int id);
template <class Widget>
Widget* ControlAs(const QWidget& dialog, int id) {
    return qobject_cast<Widget*>(Control(dialog, id));
}

// Calls `action` from the event loop once a modal window other than
// `except` is active, then never again, for as long as the object lives.
// Lets a test answer a chooser or a message box that some code is about to
// open and wait in.
class ModalAnswer {
  public:
    ModalAnswer(std::function<void(QWidget*)> action, std::function<bool(QWidget*)> wanted);
    ~ModalAnswer();
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

  private:
    std::unique_ptr<QTimer> poll_;
};
[[nodiscard]] std::unique_ptr<ModalAnswer> WhenModalOpens(std::function<void(QWidget*)> action,
                                                          const QWidget* except = nullptr);
// The same for the next message box only.
[[nodiscard]] std::unique_ptr<ModalAnswer> WhenMessageBoxOpens(
    std::function<void(QMessageBox&)> action);

// Answers Qt's own chooser as a user would: types the path, presses Enter.
void ConfirmInChooser(QFileDialog& chooser, const std::string& path);

// Presses the dialog's "Basic File" button and confirms `path` in the
// chooser; false when no chooser came up.
bool ChooseBasicFile(const ui::MainDialog& dialog, const std::string& path);

// Presses OK.
void AcknowledgeMessage(QMessageBox& box);

// What a message box showed.
struct ShownMessage {
    QString caption;
    QString text;
    bool hasIcon = true;
    int buttonCount = 0;
    bool okButton = false;
};
ShownMessage Describe(const QMessageBox& box);

}  // namespace kestavo::test
