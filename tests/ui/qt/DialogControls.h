#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include "tests/ui/qt/GuiDriver.h"
#include "ui/qt/ControlIds.h"
#include "ui/qt/StatusList.h"

namespace kestavo::test {

// The dialog's controls, found by their ids.
inline QPushButton* BasicFile(const QWidget& dialog) {
    return ControlAs<QPushButton>(dialog, ui::kBasicFileButtonId);
}
inline QLineEdit* Postfix(const QWidget& dialog) {
    return ControlAs<QLineEdit>(dialog, ui::kPostfixFieldId);
}
inline QLineEdit* CurrentFile(const QWidget& dialog) {
    return ControlAs<QLineEdit>(dialog, ui::kCurrentFileFieldId);
}
inline QPushButton* StartStop(const QWidget& dialog) {
    return ControlAs<QPushButton>(dialog, ui::kStartStopButtonId);
}
inline ui::StatusList* Status(const QWidget& dialog) {
    return ControlAs<ui::StatusList>(dialog, ui::kStatusListId);
}

// Every line of the status list, oldest first.
inline QStringList Lines(const QWidget& dialog) {
    QStringList lines;
    for (int row = 0; row < Status(dialog)->LineCount(); ++row) {
        lines << Status(dialog)->Line(row);
    }
    return lines;
}

// A user's click: delivered to the window through the window-system queue,
// where Qt holds back input for windows that a modal window blocks (a click
// sent to the widget itself would bypass that).
inline void Click(QPushButton* button) {
    QWidget* window = button->window();
    const QPoint inWindow = button->mapTo(window, button->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inWindow);
}

}  // namespace kestavo::test
