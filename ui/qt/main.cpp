#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/EndRequests.h"
#include "ui/qt/MainDialog.h"
#include "ui/qt/ProgramIcon.h"

namespace {

QtMessageHandler previousHandler = nullptr;

// Where no window can open, the way to repair without one.
constexpr const char* kWithoutAWindow =
    "kestavo: kestavo-watch repairs a series without a window: kestavo-watch BASICFILE "
    "(see kestavo-watch --help)\n";

// Nothing to show a window on: no X display, no Wayland compositor, and no
// platform chosen by hand (offscreen, a framebuffer). Asked before Qt,
// whose own answer is an abort with advice to reinstall.
bool HasNoDisplay() {
    const auto unset = [](const char* name) {
        const char* value = std::getenv(name);
        return value == nullptr || *value == '\0';
    };
    return unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("QT_QPA_PLATFORM");
}

// Qt ends the process with abort() on a fatal error, such as no display to
// connect to; Kestavo's exit status is 0 in every case, so report it and
// leave with 0.
void HandleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        (void)std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        (void)std::fputs(kWithoutAWindow, stderr);
        (void)std::fflush(stderr);
        std::_Exit(0);
    }
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    }
}

// Runs the window until it is closed; the exit status is 0 whatever happened.
int RunProgram() {
    QApplication::setWindowIcon(kestavo::ui::ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("kestavo"));
    // The window's end ends the program, not the last window closed: a
    // message box closing at start must not quit what has not begun.
    QApplication::setQuitOnLastWindowClosed(false);

    kestavo::ui::MainDialog dialog;
    bool started = false;
    // A request to end is taken as the close box: the window's shut-down
    // runs (the position is saved) and the status is 0. Before the window
    // is up, it ends the start's message box, as closing that box does.
    const kestavo::platform::NativeWaitable endRequests = kestavo::platform::EndRequestWaitable();
    std::unique_ptr<QSocketNotifier> endNotifier;
    if (endRequests.IsValid()) {
        endNotifier = std::make_unique<QSocketNotifier>(endRequests.fd, QSocketNotifier::Read);
        QObject::connect(endNotifier.get(), &QSocketNotifier::activated, &dialog, [&] {
            kestavo::platform::TakeEndRequest();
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

}  // namespace

int main(int argc, char* argv[]) {
    // Before the display is opened: a request to end that comes meanwhile
    // is noted and handled once the event loop runs, and never kills.
    kestavo::platform::PrepareProcess();
    if (HasNoDisplay()) {
        (void)std::fputs(
            "kestavo: needs a display for its window, and none is set (DISPLAY, "
            "WAYLAND_DISPLAY)\n",
            stderr);
        (void)std::fputs(kWithoutAWindow, stderr);
        return 0;  // the same status as every other run that ends
    }
    previousHandler = qInstallMessageHandler(HandleQtMessage);
    // Command-line arguments are ignored, Qt's own options included.
    static char programName[] = "kestavo";
    char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : programName, nullptr};
    int qtArgc = 1;
    QApplication application(qtArgc, qtArgv);
    return RunProgram();
}
