/*
 * Drives the dialog from inside its own event loop. Opening a modal window holds the calling test
 * in a nested loop, so a test first arms a ModalAnswer, whose timer keeps firing in that loop, and
 * only then triggers what opens the window. The ModalAnswer has to stay alive until then, since
 * destroying it deletes the timer. Ticks are counted by an event filter on the dialog, and waits
 * run the event loop until a condition holds.
 */
#include "tests/ui/qt/GuiDriver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>

#include "ui/qt/ControlIds.h"
#include "ui/qt/MainDialog.h"

namespace kestavo::test {

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

namespace {

int RepairTimerId(QWidget& dialog) {
    const QList<QAbstractEventDispatcher::TimerInfo> timers =
        QAbstractEventDispatcher::instance()->registeredTimers(&dialog);
    // The timer is recognised by its interval alone, among those registered for the dialog itself;
    // the first one with 200 ms is taken.
    const auto repair = std::ranges::find_if(
        timers,
        [](const QAbstractEventDispatcher::TimerInfo& timer) { return timer.interval == 200; });
    return repair == timers.end() ? -1 : repair->timerId;
}

}  // namespace

TickCounter::TickCounter(QWidget& dialog) : dialog_(dialog), timerId_(RepairTimerId(dialog)) {
    EXPECT_NE(timerId_, -1) << "the repair timer does not run";
    dialog_.installEventFilter(this);
}

TickCounter::~TickCounter() {
    dialog_.removeEventFilter(this);
}

// Ticks counted before the call do not help: with ticks_ at 3 and a count of 2 the wait ends at 5.
bool TickCounter::WaitForTicks(int count) const {
    // The dialog runs a tick in the same delivery in which the filter saw it.
    const int target = ticks_ + count;
    return WaitUntil([&] { return ticks_ >= target; });
}

bool TickCounter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &dialog_ && event->type() == QEvent::Timer &&
        static_cast<QTimerEvent*>(event)->timerId() == timerId_) {
        ++ticks_;
    }
    // False passes the event on, so the dialog still gets its tick.
    return false;
}

bool RepairTimerRunning(QWidget& dialog) {
    return RepairTimerId(dialog) != -1;
}

QWidget* Control(const QWidget& dialog, int id) {
    const QList<QWidget*> children = dialog.findChildren<QWidget*>();
    const auto found = std::ranges::find_if(children, [id](const QWidget* child) {
        // A child without the property gives an invalid QVariant, whose toInt() is 0 and so
        // matches no id from 1000 up.
        return child->property(ui::kControlIdProperty).toInt() == id;
    });
    return found == children.end() ? nullptr : *found;
}

ModalAnswer::ModalAnswer(std::function<void(QWidget*)> action, std::function<bool(QWidget*)> wanted)
    : poll_(std::make_unique<QTimer>()) {
    // The lambda holds the raw timer instead of this. The timer is the sender, so the pointer is
    // valid whenever the lambda runs.
    QObject::connect(poll_.get(), &QTimer::timeout, poll_.get(),
                     [timer = poll_.get(), action = std::move(action), wanted = std::move(wanted)] {
                         QWidget* modal = QApplication::activeModalWidget();
                         if (modal == nullptr || !modal->isVisible() || !wanted(modal)) {
                             return;
                         }
                         // Stopped before the action, so that one object answers one window;
                         // otherwise a later poll could run the action on the next wanted window.
                         timer->stop();
                         action(modal);
                     });
    poll_->start(10);
}

ModalAnswer::~ModalAnswer() = default;

std::unique_ptr<ModalAnswer> WhenModalOpens(std::function<void(QWidget*)> action,
                                            const QWidget* except) {
    return std::make_unique<ModalAnswer>(
        std::move(action), [except](const QWidget* modal) { return modal != except; });
}

std::unique_ptr<ModalAnswer> WhenMessageBoxOpens(std::function<void(QMessageBox&)> action) {
    return std::make_unique<ModalAnswer>(
        [action = std::move(action)](QWidget* modal) {
            // The cast cannot give null here, as the condition below lets only message boxes
            // through.
            action(*qobject_cast<QMessageBox*>(modal));
        },
        [](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; });
}

void ConfirmInChooser(QFileDialog& chooser, const std::string& path) {
    auto* nameField = chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    // As at a desktop: the chooser is the active window and the name field
    // has the focus, which is what makes the chooser follow the typed name.
    chooser.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&chooser));
    nameField->setFocus();
    nameField->setText(QString::fromStdString(path));
    QTest::keyClick(nameField, Qt::Key_Return);
}

bool ChooseBasicFile(const ui::MainDialog& dialog, const std::string& path) {
    bool chooserCame = false;
    const auto answer = WhenModalOpens([&](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        if (chooser == nullptr) {
            // Closing the unexpected window lets the click below return instead of waiting in it;
            // chooserCame then stays false.
            modal->close();
            return;
        }
        chooserCame = true;
        ConfirmInChooser(*chooser, path);
    });
    ControlAs<QPushButton>(dialog, ui::kBasicFileButtonId)->click();
    return chooserCame;
}

void AcknowledgeMessage(QMessageBox& box) {
    QAbstractButton* ok = box.button(QMessageBox::Ok);
    ASSERT_NE(ok, nullptr);
    ok->click();
}

ShownMessage Describe(const QMessageBox& box) {
    ShownMessage shown;
    shown.caption = box.windowTitle();
    shown.text = box.text();
    shown.hasIcon = box.icon() != QMessageBox::NoIcon;
    shown.buttonCount = static_cast<int>(box.buttons().size());
    shown.okButton = box.button(QMessageBox::Ok) != nullptr;
    return shown;
}

}  // namespace kestavo::test
