#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QBasicTimer>
#include <QLabel>
#include <QTimerEvent>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "bench/support/Arguments.h"

// The least a Qt Widgets program can do in Kestavo's place: one window with
// one line of text in the application's font, and a 200 ms timer that makes
// one open of a missing file per tick. Measured beside Kestavo, it tells
// what is Qt's and what is Kestavo's own, at start-up and while waiting.
namespace {

class PeerWindow final : public QLabel {
  public:
    PeerWindow(std::string missing, int periodMs)
        : QLabel(QStringLiteral("Restores continuously the MPEG- header")),
          missing_(std::move(missing)) {
        setWindowTitle(QStringLiteral("QtPeer"));
        if (!missing_.empty()) {
            timer_.start(periodMs, this);
        }
    }

  protected:
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() != timer_.timerId()) {
            QLabel::timerEvent(event);
            return;
        }
        const int fd = open(missing_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        }
    }

  private:
    std::string missing_;
    QBasicTimer timer_;
};

}  // namespace

int main(int argc, char** argv) {
    try {
        const kestavo::bench::Arguments args(argc, argv, {"period-ms", "missing"});
        const auto period = static_cast<int>(args.Number("period-ms", 200));
        const std::string missing = args.Text("missing", "");
        static char name[] = "kestavo-qtpeer";
        char* qtArgv[] = {name, nullptr};
        int qtArgc = 1;
        const QApplication application(qtArgc, qtArgv);
        PeerWindow window(missing, period);
        window.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr,
                           "kestavo-qtpeer: %s\nusage: kestavo-qtpeer [--missing PATH] "
                           "[--period-ms 200]\n",
                           error.what());
        return 2;
    }
}
