#include "ui/qt/Program.h"

#include <QApplication>

#include "ui/qt/MainDialog.h"
#include "ui/qt/ProgramIcon.h"

namespace kestavo::ui {

int RunProgram() {
    QApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("kestavo"));
    // The window's end ends the program, not the last window closed: a
    // message box closing at start must not quit what has not begun.
    QApplication::setQuitOnLastWindowClosed(false);

    MainDialog dialog;
    if (!dialog.StartUp()) {
        return 0;  // the window never shows; the dialog's end releases the template
    }
    QObject::connect(&dialog, &QDialog::finished, qApp, &QCoreApplication::quit);
    dialog.show();
    QApplication::exec();
    return 0;
}

}  // namespace kestavo::ui
