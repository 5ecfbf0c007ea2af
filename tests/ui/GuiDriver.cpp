/*
 * Drives the dialogs of the user interface from a test by finding controls, clicking them and
 * answering modal windows. A modal window holds up the code that opened it, so WhenModalOpens has
 * to be called first and acts from a timer while that window is open.
 */
#include "tests/ui/GuiDriver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ui/ControlIds.h"
#include "ui/MainDialog.h"

namespace kestavo::test {

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// A widget without the property reads as 0, so an id must not be 0. The result is null when
// nothing matches.
QWidget* Control(const QWidget& dialog, int id) {
    for (QWidget* child : dialog.findChildren<QWidget*>()) {
        if (child->property(ui::kControlIdProperty).toInt() == id) {
            return child;
        }
    }
    return nullptr;
}

// Acts once, on the first visible modal window other than `except`, which lets a caller wait for a
// second window above an open one.
void WhenModalOpens(const std::function<void(QWidget*)>& action, const QWidget* except) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action, except] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == except || !modal->isVisible()) {
            return;
        }
        // Stopped before the action, which may run the event loop and would otherwise be entered
        // again. Deletion waits because the timer is still emitting its signal.
        poll->stop();
        poll->deleteLater();
        action(modal);
    });
    poll->start(10);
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

bool ChooseBasicFile(ui::MainDialog& dialog, const std::string& path) {
    bool chooserCame = false;
    WhenModalOpens([&](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        // Another modal window is closed so that the click below can return, and the result stays
        // false.
        if (chooser == nullptr) {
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

// Copies the values, so they can be checked after the box is gone.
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
