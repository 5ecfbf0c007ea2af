#include "ui/qt/Program.h"

#include <QApplication>
#include <QSocketNotifier>
#include <memory>

#include "platform/linux/EndSignals.h"
#include "platform/linux/LeaseSignal.h"
#include "ui/qt/MainDialog.h"
#include "ui/qt/ProgramIcon.h"

namespace kestavo::ui {

int RunProgram() {
    QApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("kestavo"));
    // The window's end ends the program, not the last window closed: a
    // message box closing at start must not quit what has not begun.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::IgnoreFileSignals();

    MainDialog dialog;
    bool started = false;
    // A signal to end is taken as the close box: the window's shut-down
    // runs (the position is saved) and the status is 0. Before the window
    // is up, it ends the start's message box, as closing that box does.
    const int endSignals = platform::WatchEndSignals();
    std::unique_ptr<QSocketNotifier> endNotifier;
    if (endSignals >= 0) {
        endNotifier = std::make_unique<QSocketNotifier>(endSignals, QSocketNotifier::Read);
        QObject::connect(endNotifier.get(), &QSocketNotifier::activated, &dialog, [&] {
            platform::TakeEndSignals(endSignals);
            if (started) {
                dialog.reject();
            } else {
                QCoreApplication::exit(0);
            }
        });
    }

    if (!dialog.StartUp()) {
        return 0;  // the window never shows; the dialog's end releases the template
    }
    started = true;
    QObject::connect(&dialog, &QDialog::finished, qApp, &QCoreApplication::quit);
    dialog.show();
    QApplication::exec();
    return 0;
}

}  // namespace kestavo::ui
