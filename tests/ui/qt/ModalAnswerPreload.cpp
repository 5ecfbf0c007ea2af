// Loaded into the real kestavo program with LD_PRELOAD by the tests that run
// it as a child process: answers the first message box as a user would and
// writes down what it showed, in the file named by $KESTAVO_ANSWER_LOG.
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

namespace {

void WriteDown(const QMessageBox& box) {
    QStringList otherVisibleWindows;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window != &box && window->isVisible()) {
            otherVisibleWindows << QString::fromLatin1(window->metaObject()->className());
        }
    }
    QFile log(qEnvironmentVariable("KESTAVO_ANSWER_LOG"));
    if (!log.open(QIODevice::WriteOnly)) {
        return;
    }
    const QStringList lines{box.windowTitle(), box.text(),
                            box.icon() == QMessageBox::NoIcon ? "no icon" : "icon",
                            QString::number(box.buttons().size()), otherVisibleWindows.join(u',')};
    log.write(lines.join(u'\n').toUtf8());
}

void AnswerFirstMessageBox() {
    // Runs while the application is being built: its event dispatcher is
    // there already, its windows are not yet.
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        poll->stop();
        WriteDown(*box);
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            ok->click();
        }
    });
    poll->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(AnswerFirstMessageBox)
