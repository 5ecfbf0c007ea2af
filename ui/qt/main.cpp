#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "platform/linux/EndSignals.h"
#include "ui/qt/Program.h"

namespace {

QtMessageHandler previousHandler = nullptr;

// Qt ends the process with abort() on a fatal error, such as no display to
// connect to; Kestavo's exit status is 0 in every case, so report it and
// leave with 0.
void HandleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        (void)std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        (void)std::fflush(stderr);
        std::_Exit(0);
    }
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before the display is opened: a signal to end that comes meanwhile is
    // noted and handled once the event loop runs, and never kills.
    kestavo::platform::WatchEndSignals();
    previousHandler = qInstallMessageHandler(HandleQtMessage);
    // Command-line arguments are ignored, Qt's own options included.
    static char programName[] = "kestavo";
    char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : programName, nullptr};
    int qtArgc = 1;
    QApplication application(qtArgc, qtArgv);
    return kestavo::ui::RunProgram();
}
